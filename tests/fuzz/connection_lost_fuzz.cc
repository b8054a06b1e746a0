// IsConnectionLost over arbitrary messages: the answer ignores the case of
// ASCII letters, and a message that names a lost connection still does
// with any text around it (a driver adds its own prefixes and SQLSTATEs).
// Every marker is found wherever it stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/db_error_type.h"
#include "fuzz_support.h"

using spmorv::TDBErrorType;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;

namespace {

std::string WithCase(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const bool lost = TDBErrorType::IsConnectionLost(message);
  Check(lost == TDBErrorType::IsConnectionLost(WithCase(message, true)), "upper case changes the answer",
        Escaped(message));
  Check(lost == TDBErrorType::IsConnectionLost(WithCase(message, false)), "lower case changes the answer",
        Escaped(message));

  const std::size_t half = size / 2;
  const std::string_view head = message.substr(0, half), tail = message.substr(half);
  if (lost) {
    Check(TDBErrorType::IsConnectionLost(std::string(tail) + std::string(message) + std::string(head)),
          "text around a lost-connection message hides it", Escaped(message));
  }
  const auto& markers = TDBErrorType::Markers();
  if (!markers.empty()) {
    const std::string_view marker = markers[size % markers.size()];
    const std::string framed = std::string(head) + WithCase(marker, size % 3 == 0) + std::string(tail);
    Check(TDBErrorType::IsConnectionLost(framed), "a marker inside a message is not found",
          Escaped(framed));
  }
  return 0;
}
