// printf-style formatting of the library's own texts.
//
// The format is a UTF-8 literal of the source (u8"..."), turned into GBK
// before the arguments are put in; %s arguments are GBK already (values
// from the databases, the configuration or error messages). GBK never uses
// the byte '%' inside a character, so the conversion cannot create or hide
// a % directive.
#ifndef SPMORV_COMMON_GBK_FORMAT_H_
#define SPMORV_COMMON_GBK_FORMAT_H_

#include <string>

namespace spmorv {

std::string GbkFormat(const char8_t* utf8_format, ...);

}  // namespace spmorv

#endif  // SPMORV_COMMON_GBK_FORMAT_H_
