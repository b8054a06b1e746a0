// Scrambling of connection strings in MORV.ini (TEncrypt).
//
// Each byte is XORed with the key byte K, a byte equal to K becomes 'A', and
// the last byte is kept from turning into a blank (which the profile
// functions would drop) by trading it with 0xFF.
//
// Unscrambling is the exact inverse of scrambling, which the XOR routine
// applied a second time is not: a text ending in a blank would come back
// ending in 0xFF. With the default key 0xFF every text without a 0xFF byte
// (every valid GBK text) comes back unchanged, and scrambled ASCII never
// yields a blank, a quote, '=', ';', CR or LF. K comes from the environment
// variable MORV_SCRAMBLE_KEY (decimal, or 0x.. hexadecimal, 1..255); with
// another key, a text whose last byte is 0xFF XOR K does not survive.
#ifndef SPMORV_COMMON_CONNSTR_SCRAMBLER_H_
#define SPMORV_COMMON_CONNSTR_SCRAMBLER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace spmorv {

constexpr uint8_t kDefaultScrambleKey = 0xFF;
extern const char kScrambleKeyVariable[];

class TEncrypt {
 public:
  static std::string ScrambleConnStr(std::string_view plain, uint8_t key);
  static std::string UnscrambleConnStr(std::string_view scrambled, uint8_t key);
  // The key of this process: MORV_SCRAMBLE_KEY when it is a valid non-zero
  // byte, else the default.
  static uint8_t ConfiguredScrambleKey();
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_CONNSTR_SCRAMBLER_H_
