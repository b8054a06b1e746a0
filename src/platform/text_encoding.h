// GBK <-> UTF-16 / UTF-8 conversion. GBK here is Windows code page 936 as
// MultiByteToWideChar / WideCharToMultiByte read and write it: the Windows
// build converts through those functions, the POSIX build through constant
// tables generated from them (platform/gbk_tables.h), and both give the
// same answer for every byte, pair and code unit, private-use characters
// (U+E000-U+E864) and the euro sign (0x80) included.
//
// Every text of the library is GBK. Shaping works in UTF-16 code units and
// the terminal of the stand-in host wants UTF-8; these conversions are the
// only place where the encodings meet.
//
// Bytes that are no character never vanish: GbkToUtf16 maps each such byte
// b to the lone surrogate U+DC00+b, and Utf16ToGbk maps those back to the
// byte, so any byte string survives GBK -> UTF-16 -> GBK unchanged. A lead
// byte (81-FE) that does not form a character with the byte after it is
// such a byte, and that next byte starts afresh: "81 30" reads as U+DC81,
// '0'. A UTF-16 character that GBK cannot represent becomes '?'. U+F8F5
// encodes to the byte FF, which alone is no character (as on Windows), so
// it reads back as U+DCFF.
#ifndef SPMORV_PLATFORM_TEXT_ENCODING_H_
#define SPMORV_PLATFORM_TEXT_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace spmorv {

// True when every byte of `text` is below 0x80: the same text in GBK,
// UTF-16 and UTF-8, and one that every engine takes as a parameter and
// compares alike.
inline bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view text);
// Utf16ToGbk into *out, in the room *out already has where it suffices.
void Utf16ToGbkInto(std::u16string_view text, std::string* out);

// For display: invalid GBK bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// For input typed in UTF-8: characters GBK lacks become '?'; invalid UTF-8
// bytes become '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Exact conversions, for the database wire and for checking input: nothing
// is replaced. GbkToUtf8Exact fails when `gbk` holds bytes that are no GBK
// character; Utf8ToGbkExact fails when `utf8` is not valid UTF-8 or holds a
// character GBK lacks. On failure *out is unspecified and *bad_offset (when
// given) is the offset of the first offending byte of the input.
bool GbkToUtf8Exact(std::string_view gbk, std::string* out, std::size_t* bad_offset = nullptr);
bool Utf8ToGbkExact(std::string_view utf8, std::string* out, std::size_t* bad_offset = nullptr);

// A text of the source, written as a UTF-8 literal (u8"..."), in GBK: the
// library's own texts (log lines, captions, messages) are written readably
// in the source and spoken in GBK.
std::string Gbk(std::u8string_view utf8);

// True when `c` is a lone surrogate standing for an invalid GBK byte.
inline bool IsEscapedGbkByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_TEXT_ENCODING_H_
