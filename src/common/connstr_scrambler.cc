#include "common/encrypt.h"

#include <vector>

#include "platform/env_setting.h"

namespace spmorv {

const char kScrambleKeyVariable[] = "MORV_SCRAMBLE_KEY";

namespace {

unsigned char BlankSource(uint8_t key) { return static_cast<unsigned char>(0x20 ^ key); }

// One byte of the scramble; `last` for the text's last byte.
unsigned char ScrambleByte(unsigned char c, bool last, uint8_t key) {
  if (c == key) return 'A';
  if (last && c == BlankSource(key)) return 0xFF;
  if (last && c == 0xFF) return BlankSource(key);
  return static_cast<unsigned char>(c ^ key);
}

unsigned char UnscrambleByte(unsigned char s, bool last, uint8_t key) {
  if (last && s == 0xFF) return BlankSource(key);
  if (last && s == BlankSource(key)) return ' ';  // a last blank was written as BlankSource
  if (s == key) return 'A';  // only a hand-edited file holds it: scrambling never writes it
  return static_cast<unsigned char>(s ^ key);
}

bool IsUpperHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int HexValue(unsigned char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Bytes a value must not hold where they stand: a read ends the line at a
// line feed, drops a carriage return at the end, blanks and tabs around
// the value and a pair of enclosing quotes.
bool IsLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsQuote(unsigned char c) { return c == '"' || c == '\''; }

}  // namespace

std::string TEncrypt::ScrambleConnStr(std::string_view plain, uint8_t key) {
  std::string out;
  out.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool last = i + 1 == plain.size();
    out.push_back(static_cast<char>(ScrambleByte(static_cast<unsigned char>(plain[i]), last, key)));
  }
  return out;
}

std::string TEncrypt::UnscrambleConnStr(std::string_view scrambled, uint8_t key) {
  std::string out;
  out.reserve(scrambled.size());
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    const bool last = i + 1 == scrambled.size();
    out.push_back(
        static_cast<char>(UnscrambleByte(static_cast<unsigned char>(scrambled[i]), last, key)));
  }
  return out;
}

// The escape byte is the scramble of a control character, so scrambling
// text without control characters never writes it. ESC is taken unless
// its scramble is a byte the file cannot hold, 'A' (the scramble of the
// key byte) or a hexadecimal digit.
unsigned char TEncrypt::ConnStrEscapeByte(uint8_t key) {
  for (unsigned control = 0x1B; ; control = control == 0x1F ? 0x01 : control + 1) {
    if (control == '\t' || control == '\n' || control == '\r' || control == key) continue;
    const auto e = static_cast<unsigned char>(control ^ key);
    if (!IsLineBreak(e) && !IsBlank(e) && !IsQuote(e) && e != 'A' && !IsUpperHexDigit(e)) return e;
  }
}

std::string TEncrypt::EncodeConnStrValue(std::string_view plain, uint8_t key) {
  const unsigned char escape = ConnStrEscapeByte(key);
  const std::size_t n = plain.size();
  std::vector<bool> escaped(n, false);
  std::string scrambled = ScrambleConnStr(plain, key);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(plain[i]);
    const auto s = static_cast<unsigned char>(scrambled[i]);
    const bool last = i + 1 == n;
    escaped[i] = UnscrambleByte(s, last, key) != c ||  // the key byte, a traded last byte
                 (s == escape && !last) || IsLineBreak(s) || ((i == 0 || last) && IsBlank(s));
  }
  // Enclosing quotes: setting off the first byte is enough.
  if (n >= 2 && !escaped[0] && !escaped[n - 1] && IsQuote(static_cast<unsigned char>(scrambled[0])) &&
      scrambled[0] == scrambled[n - 1])
    escaped[0] = true;

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!escaped[i]) {
      out.push_back(scrambled[i]);
      continue;
    }
    const auto x = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ key);
    out.push_back(static_cast<char>(escape));
    out.push_back(kHex[x >> 4]);
    out.push_back(kHex[x & 0x0F]);
  }
  return out;
}

std::string TEncrypt::DecodeConnStrValue(std::string_view stored, uint8_t key) {
  const unsigned char escape = ConnStrEscapeByte(key);
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto s = static_cast<unsigned char>(stored[i]);
    if (s == escape && i + 2 < stored.size() &&
        IsUpperHexDigit(static_cast<unsigned char>(stored[i + 1])) &&
        IsUpperHexDigit(static_cast<unsigned char>(stored[i + 2]))) {
      const int x = HexValue(static_cast<unsigned char>(stored[i + 1])) * 16 +
                    HexValue(static_cast<unsigned char>(stored[i + 2]));
      out.push_back(static_cast<char>(x ^ key));
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(UnscrambleByte(s, i + 1 == stored.size(), key)));
  }
  return out;
}

uint8_t TEncrypt::ConfiguredScrambleKey() {
  return static_cast<uint8_t>(IntegerSetting(kScrambleKeyVariable, 0, 1, 255, kDefaultScrambleKey));
}

}  // namespace spmorv
