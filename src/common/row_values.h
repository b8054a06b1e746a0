// Reading the values of fetched rows as the workers use them.
#ifndef SPMORV_COMMON_ROW_VALUES_H_
#define SPMORV_COMMON_ROW_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace spmorv {

// The text without leading and trailing bytes of value 32 or less.
std::string TrimControl(std::string_view s);

// A decimal 64-bit integer; raises std::invalid_argument for anything else.
int64_t ParseSerial(std::string_view text);

}  // namespace spmorv

#endif  // SPMORV_COMMON_ROW_VALUES_H_
