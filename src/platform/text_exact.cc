// GbkToUtf8Exact and Utf8ToGbkExact over GbkToUtf16 / Utf16ToGbk, so they
// give the same answers as every other conversion of the build.
#include "platform/text_encoding.h"
#include "platform/text_encoding_utf8.h"

namespace spmorv {

bool GbkToUtf8Exact(std::string_view gbk, std::string* out, std::size_t* bad_offset) {
  out->clear();
  if (IsAscii(gbk)) {
    out->assign(gbk);
    return true;
  }
  const std::u16string text = GbkToUtf16(gbk);
  out->reserve(gbk.size() + gbk.size() / 2);
  for (char16_t c : text) {
    if (IsEscapedGbkByte(c)) {
      if (bad_offset != nullptr) {
        // Walk again, counting each character's bytes, to find the byte.
        std::size_t offset = 0;
        for (char16_t d : text) {
          if (IsEscapedGbkByte(d)) break;
          offset += d < 0x80 ? 1 : Utf16ToGbk(std::u16string_view(&d, 1)).size();
        }
        *bad_offset = offset;
      }
      return false;
    }
    utf8::Append(c, out);
  }
  return true;
}

bool Utf8ToGbkExact(std::string_view utf8, std::string* out, std::size_t* bad_offset) {
  out->clear();
  if (IsAscii(utf8)) {
    out->assign(utf8);
    return true;
  }
  std::u16string text;
  text.reserve(utf8.size());
  std::size_t question_marks = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    char32_t c = 0;
    if (!utf8::Next(utf8, &i, &c) || c > 0xFFFF) {  // GBK has nothing outside the basic plane
      if (bad_offset != nullptr) *bad_offset = start;
      return false;
    }
    if (c == '?') ++question_marks;
    text.push_back(static_cast<char16_t>(c));
  }
  Utf16ToGbkInto(text, out);
  std::size_t out_marks = 0;
  for (char b : *out) out_marks += b == '?';
  if (out_marks == question_marks) return true;
  // A character GBK lacks became '?': find the first one.
  if (bad_offset != nullptr) {
    std::size_t i = 0;
    while (i < utf8.size()) {
      const std::size_t start = i;
      char32_t c = 0;
      utf8::Next(utf8, &i, &c);
      const char16_t unit = static_cast<char16_t>(c);
      if (c != '?' && Utf16ToGbk(std::u16string_view(&unit, 1)) == "?") {
        *bad_offset = start;
        break;
      }
    }
  }
  return false;
}

}  // namespace spmorv
