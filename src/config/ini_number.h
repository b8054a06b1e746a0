// How integers are read from and written to MORV.ini.
#ifndef SPMORV_CONFIG_INI_NUMBER_H_
#define SPMORV_CONFIG_INI_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace spmorv {

// A 32-bit integer in decimal with an optional sign, or hexadecimal when
// it begins with '$', or with 0x / 0X and is longer than two characters
// (up to 8 hex digits, taken as the 32-bit pattern). Anything else,
// including the empty text, is nullopt.
std::optional<int32_t> ParseIniInteger(std::string_view text);

std::string FormatIniInteger(int32_t value);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_INI_NUMBER_H_
