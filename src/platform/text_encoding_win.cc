// GBK conversion through the Windows code page 936 functions.
//
// The lossless rule of text_encoding.h holds here too: a byte that does not
// start a character which code page 936 maps both ways becomes the lone
// surrogate U+DC00+byte, and such surrogates turn back into their byte.
// A character is taken only when encoding it again gives exactly the bytes
// it came from, so GBK -> UTF-16 -> GBK never changes a byte string.
#include <windows.h>

#include <string>

#include "platform/text_encoding.h"

namespace spmorv {
namespace {

constexpr UINT kGbkCodePage = 936;


bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// GBK bytes of `text` (no surrogates in it); false when a character has no
// exact GBK form.
bool EncodeExactly(std::u16string_view text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  const auto* wide = reinterpret_cast<LPCWCH>(text.data());
  const int len = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  const int n = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, len, nullptr, 0,
                                      nullptr, &used_default);
  if (n <= 0 || used_default) return false;
  out->resize(static_cast<std::size_t>(n));
  used_default = FALSE;
  const int written = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, len,
                                            out->data(), n, nullptr, &used_default);
  return written == n && !used_default;
}

// UTF-16 of `bytes`; false when they are not valid code page 936 text.
bool DecodeStrictly(std::string_view bytes, std::u16string* out) {
  out->clear();
  if (bytes.empty()) return true;
  const int len = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), len,
                                      nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), len,
                               reinterpret_cast<LPWSTR>(out->data()), n) == n;
}

// True when `bytes` decode to one character that encodes back to them.
bool DecodeOneCharacter(std::string_view bytes, char16_t* c) {
  std::u16string wide;
  std::string back;
  if (!DecodeStrictly(bytes, &wide) || wide.size() != 1 || IsSurrogate(wide[0])) return false;
  if (!EncodeExactly(wide, &back) || back != bytes) return false;
  *c = wide[0];
  return true;
}

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Character by character, escaping every byte that starts no character.
std::u16string DecodeEscaping(std::string_view gbk) {
  std::u16string result;
  std::size_t i = 0;
  while (i < gbk.size()) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    char16_t c = 0;
    if (b < 0x80) {
      result.push_back(b);
      ++i;
    } else if (i + 1 < gbk.size() && IsLeadByte(b) &&
               IsTrailByte(static_cast<unsigned char>(gbk[i + 1])) &&
               DecodeOneCharacter(gbk.substr(i, 2), &c)) {
      result.push_back(c);
      i += 2;
    } else if (DecodeOneCharacter(gbk.substr(i, 1), &c)) {
      result.push_back(c);
      ++i;
    } else {
      result.push_back(static_cast<char16_t>(0xDC00 | b));
      ++i;
    }
  }
  return result;
}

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

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence at the front of `s` and
// its length; 0 when there is none (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view s, char32_t* c) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  // Length, smallest code point of that length, payload bits of the lead.
  struct Form {
    unsigned char mask, lead;
    std::size_t len;
    char32_t min;
  };
  constexpr Form kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : kForms)
    if ((b0 & f.mask) == f.lead) form = &f;
  if (form == nullptr) return 0;
  const std::size_t len = form->len;
  const char32_t min = form->min;
  *c = b0 & static_cast<unsigned char>(~form->mask);
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (!IsContinuation(b)) return 0;
    *c = (*c << 6) | (b & 0x3F);
  }
  if (*c < min || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  if (IsAscii(gbk)) return std::u16string(gbk.begin(), gbk.end());
  // Valid text goes in one call; anything else character by character.
  std::u16string wide;
  std::string back;
  if (DecodeStrictly(gbk, &wide)) {
    bool plain = true;
    for (char16_t c : wide) plain = plain && !IsSurrogate(c);
    if (plain && EncodeExactly(wide, &back) && back == gbk) return wide;
  }
  return DecodeEscaping(gbk);
}

std::string Utf16ToGbk(std::u16string_view text) {
  std::string result;
  std::string bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
      ++i;
    } else if (IsEscapedGbkByte(c)) {
      result.push_back(static_cast<char>(c & 0xFF));
      ++i;
    } else if (IsSurrogate(c)) {
      // GBK has no character outside the basic plane; a pair counts once.
      result.push_back('?');
      const bool pair = c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
      i += pair ? 2 : 1;
    } else {
      // A run of ordinary characters in one call; per character only when
      // one of them has no GBK form.
      std::size_t end = i;
      while (end < text.size() && text[end] >= 0x80 && !IsSurrogate(text[end])) ++end;
      const std::u16string_view run = text.substr(i, end - i);
      if (EncodeExactly(run, &bytes)) {
        result += bytes;
      } else {
        for (std::size_t k = 0; k < run.size(); ++k)
          result += EncodeExactly(run.substr(k, 1), &bytes) ? bytes : std::string("?");
      }
      i = end;
    }
  }
  return result;
}

void Utf16ToGbkInto(std::u16string_view text, std::string* out) { *out = Utf16ToGbk(text); }

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string result;
  for (char16_t c : GbkToUtf16(gbk)) AppendUtf8(IsEscapedGbkByte(c) ? 0xFFFD : c, &result);
  return result;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string result;
  std::string bytes;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    const std::size_t len = DecodeUtf8(utf8.substr(i), &c);
    if (len > 0 && c < 0x80) {
      result.push_back(static_cast<char>(c));
      i += len;
      continue;
    }
    const char16_t wide = static_cast<char16_t>(c);
    if (len > 0 && c < 0x10000 && EncodeExactly(std::u16string_view(&wide, 1), &bytes)) {
      result += bytes;
      i += len;
      continue;
    }
    // A character GBK lacks, or a byte that starts none: one '?' for it and
    // the continuation bytes after it.
    result.push_back('?');
    ++i;
    while (i < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[i]))) ++i;
  }
  return result;
}

std::string Gbk(std::u8string_view utf8) {
  return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace spmorv
