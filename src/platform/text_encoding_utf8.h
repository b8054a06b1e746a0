// UTF-8 for the GBK conversions of both builds: one reading of well-formed
// UTF-8, so that every conversion takes and refuses the same sequences.
#ifndef SPMORV_PLATFORM_TEXT_ENCODING_UTF8_H_
#define SPMORV_PLATFORM_TEXT_ENCODING_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace spmorv::utf8 {

// Writes the UTF-8 of c at out (room for 4 bytes); returns the end.
inline char* Put(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline void Append(char32_t c, std::string* out) {
  char buf[4];
  out->append(buf, static_cast<std::size_t>(Put(c, buf) - buf));
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence at text[*i] and moves *i past it; false, with *i
// unchanged, for an ill-formed one (overlong, surrogate, above U+10FFFF, cut
// short).
inline bool Next(std::string_view text, std::size_t* i, char32_t* c) {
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
    if (!IsContinuation(b)) return false;
    *c = (*c << 6) | (b & 0x3F);
  }
  if (*c < min || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return false;
  *i += len;
  return true;
}

// Moves *i past the byte at text[*i] and the continuation bytes after it:
// what one '?' stands for where a sequence is ill-formed or has no GBK form.
inline void SkipSequence(std::string_view text, std::size_t* i) {
  ++*i;
  while (*i < text.size() && IsContinuation(static_cast<unsigned char>(text[*i]))) ++*i;
}

}  // namespace spmorv::utf8

#endif  // SPMORV_PLATFORM_TEXT_ENCODING_UTF8_H_
