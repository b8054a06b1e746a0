#include "receive/gbk_case.h"

namespace spmorv {

namespace {

bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

}  // namespace

std::string GbkUpper(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i])) {
      ++i;  // the trail byte, when there is one, stays as it is
    } else if (out[i] >= 'a' && out[i] <= 'z') {
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

bool IsGbkCharBoundary(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  std::size_t i = 0;
  while (i < offset) i += IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
  return i == offset;
}

}  // namespace spmorv
