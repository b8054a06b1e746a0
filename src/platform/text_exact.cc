// GbkToUtf8Exact and Utf8ToGbkExact over GbkToUtf16 / Utf16ToGbk, so they
// give the same answers as every other conversion of the build.
#include <cstdint>

#include "platform/text_encoding.h"

namespace spmorv {
namespace {

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[*i]; false for an ill-formed one
// (overlong, surrogate, above U+10FFFF, cut short).
bool NextUtf8(std::string_view text, std::size_t* i, char32_t* c) {
  const unsigned char b0 = static_cast<unsigned char>(text[*i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    *c = b0;
    *i += 1;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, *c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, *c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, *c = b0 & 0x07;
  } else {
    return false;
  }
  if (*i + len > text.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[*i + k]);
    if ((b & 0xC0) != 0x80) return false;
    *c = (*c << 6) | (b & 0x3F);
  }
  if (*c < min || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return false;
  *i += len;
  return true;
}

}  // namespace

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
    AppendUtf8(c, out);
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
    char32_t c;
    if (!NextUtf8(utf8, &i, &c) || c > 0xFFFF) {  // GBK has nothing outside the basic plane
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
      char32_t c;
      NextUtf8(utf8, &i, &c);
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
