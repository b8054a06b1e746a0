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
#include "platform/text_encoding_utf8.h"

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
  for (char16_t c : GbkToUtf16(gbk)) utf8::Append(IsEscapedGbkByte(c) ? 0xFFFD : c, &result);
  return result;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string result;
  std::string bytes;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    char32_t c = 0;
    const bool ok = utf8::Next(utf8, &i, &c);
    if (ok && c < 0x80) {
      result.push_back(static_cast<char>(c));
      continue;
    }
    const char16_t wide = static_cast<char16_t>(c);
    if (ok && c < 0x10000 && EncodeExactly(std::u16string_view(&wide, 1), &bytes)) {
      result += bytes;
      continue;
    }
    // A byte that starts no character, or a character GBK lacks: one '?'
    // for it and every continuation byte after its first byte.
    result.push_back('?');
    i = start;
    utf8::SkipSequence(utf8, &i);
  }
  return result;
}

std::string Gbk(std::u8string_view utf8) {
  return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace spmorv
