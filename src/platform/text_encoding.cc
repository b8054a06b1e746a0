// GBK conversions of the POSIX build, through the constant code page 936
// tables of platform/gbk_tables.h: the same answers as the Windows build
// (text_encoding_win.cc), with no system converter involved.
#include "platform/text_encoding.h"

#include <cstdint>

#include "platform/gbk_tables.h"
#include "platform/text_encoding_utf8.h"

namespace spmorv {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The character at gbk[*i], moving *i past its bytes: a byte below 0x80
// itself, a pair or single byte of the tables, else the lone surrogate
// U+DC00+byte for the one byte, and the byte after it starts afresh.
[[gnu::always_inline]] inline char16_t NextCharacter(std::string_view gbk, std::size_t* i) {
  const unsigned char b = static_cast<unsigned char>(gbk[*i]);
  ++*i;
  if (b < 0x80) return b;
  if (gbk::IsLeadByte(b) && *i < gbk.size()) {
    const char16_t c = gbk::CharacterOfPair(b, static_cast<unsigned char>(gbk[*i]));
    if (c != 0) {
      ++*i;
      return c;
    }
  }
  const char16_t c = gbk::CharacterOfByte(b);
  return c != 0 ? c : static_cast<char16_t>(0xDC00 | b);
}

// The GBK of the code unit c (from 0x80 up, no surrogate) at out; the
// bytes written, '?' when GBK lacks it.
[[gnu::always_inline]] inline char* PutGbk(char16_t c, char* out) {
  const uint16_t gbk = gbk::GbkOf(c);
  if (gbk == 0) {
    *out++ = '?';
  } else if (gbk < 0x100) {
    *out++ = static_cast<char>(gbk);
  } else {
    *out++ = static_cast<char>(gbk >> 8);
    *out++ = static_cast<char>(gbk & 0xFF);
  }
  return out;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string result;
  if (IsAscii(gbk)) {
    result.assign(gbk.begin(), gbk.end());
    return result;
  }
  result.resize(gbk.size());  // never more code units than bytes
  char16_t* out = result.data();
  for (std::size_t i = 0; i < gbk.size();) *out++ = NextCharacter(gbk, &i);
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

std::string Utf16ToGbk(std::u16string_view text) {
  std::string result;
  Utf16ToGbkInto(text, &result);
  return result;
}

void Utf16ToGbkInto(std::u16string_view text, std::string* result) {
  result->resize(text.size() * 2);  // never more than two bytes a code unit
  char* out = result->data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (IsEscapedGbkByte(c)) {
      *out++ = static_cast<char>(c & 0xFF);
    } else if (IsSurrogate(c)) {
      // GBK has no character outside the basic plane; a pair counts once.
      *out++ = '?';
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        ++i;
    } else {
      out = PutGbk(c, out);
    }
  }
  result->resize(static_cast<std::size_t>(out - result->data()));
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string result(gbk.size() * 3, '\0');  // never more than three bytes a GBK byte
  char* out = result.data();
  for (std::size_t i = 0; i < gbk.size();) {
    const char16_t c = NextCharacter(gbk, &i);
    out = utf8::Put(IsEscapedGbkByte(c) ? kReplacement : c, out);
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string result(utf8.size(), '\0');  // never more bytes than UTF-8 has
  char* out = result.data();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    char32_t c = 0;
    if (utf8::Next(utf8, &i, &c) && c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (i != start && c < 0x10000 && gbk::GbkOf(static_cast<char16_t>(c)) != 0) {
      out = PutGbk(static_cast<char16_t>(c), out);
    } else {
      // A byte that starts no character, or a character GBK lacks: one '?'
      // for it and every continuation byte after its first byte.
      *out++ = '?';
      i = start;
      utf8::SkipSequence(utf8, &i);
    }
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

std::string Gbk(std::u8string_view utf8) {
  return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace spmorv
