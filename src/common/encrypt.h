// TEncrypt: scrambling of connection strings in MORV.ini
// (connstr_scrambler.cc) and the encoding of uplink passwords
// (password_encoding.cc).
//
// Scrambling:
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
//
// MORV.ini holds the scramble with an escape for the bytes it cannot hold
// (EncodeConnStrValue), so every text round-trips under every key.
#ifndef SPMORV_COMMON_ENCRYPT_H_
#define SPMORV_COMMON_ENCRYPT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace spmorv {

constexpr uint8_t kDefaultScrambleKey = 0xFF;
extern const char kScrambleKeyVariable[];

// The constants of the password encoding. Every component that reads or
// compares encoded passwords must use the same ones, so the defaults never
// change once shipped; MORV_PASSWORD_PAD, MORV_PASSWORD_SHIFT and
// MORV_PASSWORD_EXCHANGE replace them (see password_encoding.cc).
struct PasswordTables {
  std::string pad;                                    // 12 characters
  std::array<std::array<uint8_t, 39>, 13> shift{};    // [r][k-1]: 0, 1 or 2
  std::array<std::array<uint8_t, 19>, 2> exchange{};  // [p][k-1]: 0 or 20..39

  static const PasswordTables& Defaults();
  // The defaults with every valid environment setting applied; a setting
  // that is malformed is ignored as a whole.
  static PasswordTables Configured();
};

class TEncrypt {
 public:
  // 40 characters: a capital letter, then the 39-character body.
  static std::string EncryptPassword(std::string_view password, const PasswordTables& tables);
  // The four base-34 digits ("0"-"9", "A"-"X") of v, 0 <= v < 34^4.
  static std::string IntToBase34(uint32_t v);

  static std::string ScrambleConnStr(std::string_view plain, uint8_t key);
  static std::string UnscrambleConnStr(std::string_view scrambled, uint8_t key);

  // The ConnStr value of MORV.ini: the scramble, in which every byte that
  // the file could not hold where it stands (a line break, a blank or tab
  // at either end, the first of a pair of enclosing quotes), or that would
  // not unscramble to itself (the key byte, a traded last byte), and every
  // escape byte is written as the escape byte and the byte's scramble in
  // two upper-case hexadecimal digits. A text without such bytes is written
  // as its plain scramble. Decoding reads every value the plain scramble
  // wrote as unscrambling does, unless it holds the escape byte followed by
  // two such digits: only scrambled control characters give that.
  static std::string EncodeConnStrValue(std::string_view plain, uint8_t key);
  static std::string DecodeConnStrValue(std::string_view stored, uint8_t key);
  // The escape byte under `key`: 0xE4 (ESC scrambled) under the default.
  static unsigned char ConnStrEscapeByte(uint8_t key);
  // The key of this process: MORV_SCRAMBLE_KEY when it is a valid non-zero
  // byte, else the default.
  static uint8_t ConfiguredScrambleKey();
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_ENCRYPT_H_
