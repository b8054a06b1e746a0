// GBK <-> UTF-16 straight through iconv, one call per run of text.
//
// GbkToUtf16 and Utf16ToGbk give the same results from tables read once
// from the same converter (platform/gbk_tables.h); these stay for when the
// tables cannot be filled, and for the test that compares the two.
#ifndef SPMORV_PLATFORM_TEXT_ENCODING_ICONV_H_
#define SPMORV_PLATFORM_TEXT_ENCODING_ICONV_H_

#include <string>
#include <string_view>

namespace spmorv {

std::u16string GbkToUtf16ByIconv(std::string_view gbk);
std::string Utf16ToGbkByIconv(std::u16string_view text);

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_TEXT_ENCODING_ICONV_H_
