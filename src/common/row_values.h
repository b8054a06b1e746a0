// Reading the values of fetched rows as the workers use them.
#ifndef SPMORV_COMMON_ROW_VALUES_H_
#define SPMORV_COMMON_ROW_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace spmorv {

// The text without leading and trailing bytes of value 32 or less.
std::string TrimControl(std::string_view s);
std::string_view TrimControlView(std::string_view s);  // the same, as a view into s
// The text without leading and trailing blanks (0x20 only).
std::string TrimBlanks(std::string_view s);

// A decimal 64-bit integer: one optional sign, then digits only; nullopt
// for anything else (the empty text, blanks, a value out of range).
std::optional<int64_t> ParseDecimal(std::string_view text);

// ParseDecimal; raises std::invalid_argument for anything else.
int64_t ParseSerial(std::string_view text);

}  // namespace spmorv

#endif  // SPMORV_COMMON_ROW_VALUES_H_
