// The password encoding, under the default tables and under tables set
// through the environment: a setting is taken whole or not at all, an
// encoded password is a capital letter and 39 characters, and it can be
// decoded back to the data it was made of (the length digits, the
// password and the pad, 13 bytes), so no two passwords share a form.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/encrypt.h"
#include "fuzz_support.h"

using spmorv::PasswordTables;
using spmorv::TEncrypt;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWX";

bool ValidTables(const PasswordTables& t) {
  if (t.pad.size() != 12) return false;
  for (const auto& row : t.shift)
    for (uint8_t v : row)
      if (v > 2) return false;
  for (const auto& row : t.exchange)
    for (uint8_t v : row)
      if (v != 0 && (v < 20 || v > 39)) return false;
  return true;
}

// The 13 data bytes of an encoded password, or false when it is not one.
bool Decode(const std::string& encoded, const PasswordTables& t, std::string* data) {
  if (encoded.size() != 40 || encoded[0] < 'A' || encoded[0] > 'Z') return false;
  const unsigned lead = static_cast<unsigned>(encoded[0] - 'A');
  const unsigned p = lead / 13, r = lead % 13;
  std::string body = encoded.substr(1);
  for (int k = 19; k >= 1; --k) {
    const unsigned j = t.exchange[p][static_cast<std::size_t>(k - 1)];
    if (j > 0) std::swap(body[static_cast<std::size_t>(k - 1)], body[j - 1]);
  }
  for (std::size_t k = 0; k < 39; ++k) body[k] = static_cast<char>(body[k] - t.shift[r][k]);
  data->clear();
  for (std::size_t i = 0; i < 13; ++i) {
    unsigned v = 0;
    for (std::size_t d = 0; d < 3; ++d) {
      const char* at = std::char_traits<char>::find(kDigits, 34, body[i * 3 + d]);
      if (at == nullptr) return false;
      v = v * 34 + static_cast<unsigned>(at - kDigits);
    }
    // The dropped leading digit is 1 exactly when 65025 - b*b >= 34^3.
    bool found = false;
    for (unsigned b = 0; b < 256 && !found; ++b) {
      if ((65025u - b * b) % 39304u == v) {
        data->push_back(static_cast<char>(b));
        found = true;
      }
    }
    if (!found) return false;
  }
  unsigned sum = 0;
  for (char c : *data) sum += static_cast<unsigned char>(c);
  return sum % 13 == r && sum % 2 == p;
}

std::string ExpectedData(const std::string& password, const std::string& pad) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t n = password.size();; n /= 16) {
    hex.insert(hex.begin(), kHex[n % 16]);
    if (n < 16) break;
  }
  std::string data = (hex + password + pad).substr(0, 13);
  data.resize(13, '\0');
  return data;
}

void SetOrClear(const char* name, bool set, const std::string& value) {
  if (set)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t which = in.ConsumeIntegral<uint8_t>();
  SetOrClear("MORV_PASSWORD_PAD", which & 1, in.ConsumeRandomLengthString(16));
  SetOrClear("MORV_PASSWORD_SHIFT", which & 2, in.ConsumeRandomLengthString(600));
  SetOrClear("MORV_PASSWORD_EXCHANGE", which & 4, in.ConsumeRandomLengthString(200));
  const std::string password = in.ConsumeRemainingBytesAsString();

  const PasswordTables tables = PasswordTables::Configured();
  Check(ValidTables(tables), "a malformed setting reached the tables");

  for (const PasswordTables* t : {&PasswordTables::Defaults(), &tables}) {
    const std::string encoded = TEncrypt::EncryptPassword(password, *t);
    std::string decoded;
    Check(Decode(encoded, *t, &decoded), "an encoded password cannot be decoded", Escaped(encoded));
    Check(decoded == ExpectedData(password, t->pad), "the encoding lost part of its data",
          Escaped(password) + " -> " + Escaped(decoded));
  }
  return 0;
}
