// Pattern dummy codes: a word tested against a mask of character classes,
// or recognised as a resident identity number.
#ifndef SPMORV_RECEIVE_DUMMY_PATTERN_H_
#define SPMORV_RECEIVE_DUMMY_PATTERN_H_

#include <cstdint>
#include <string_view>

namespace spmorv {

// Sub-types of a pattern dummy code.
constexpr int32_t kDummyIdNumber = 1;  // a resident identity number
constexpr int32_t kDummyMask = 2;      // the pattern is a character mask

// Allowed characters are '#', '*', '-', ASCII letters and digits. Mask '0'
// wants a digit, '1' anything but a digit, any other mask character any
// allowed character. Sub-type 1 ignores the pattern: 15 digits, or 17
// digits and a valid check character.
bool MatchDummyPattern(std::string_view pattern, std::string_view word, int32_t sub_type);

// The check character of an 18-character identity number (ISO 7064
// MOD 11-2); an upper-case 'X' only.
bool IsValidIdNumber(std::string_view word);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_DUMMY_PATTERN_H_
