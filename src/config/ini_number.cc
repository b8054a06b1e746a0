/*
 * Reads an integer from INI text by stripping the sign, then the hex prefix, then checking each
 * remaining character, and writes integers back as plain decimal.
 */
#include "config/ini_number.h"

namespace spmorv {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view s = text;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (!s.empty() && s.front() == '$') {
    hex = true;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s.remove_prefix(2);
  }
  // A lone sign or a lone '$' ends here. A bare "0x" is too short for the hex branch and fails
  // below at its 'x'.
  if (s.empty()) return std::nullopt;

  uint64_t value = 0;
  if (hex) {
    if (s.size() > 8) {
      // Leading zeros do not count against the width.
      while (s.size() > 8 && s.front() == '0') s.remove_prefix(1);
      if (s.size() > 8) return std::nullopt;
    }
    for (char c : s) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(d);
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // Negating the unsigned pattern wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF, which
    // is -1, and "$FFFFFFFF" gives -1 as well.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so value stays below 21474836490 and a long run of digits cannot
    // wrap it. The bound is one above the positive maximum to let -2147483648 through.
    if (value > 2147483648ull) return std::nullopt;
  }
  if (!negative && value > 2147483647ull) return std::nullopt;
  const int64_t signed_value = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return static_cast<int32_t>(signed_value);
}

std::string FormatIniInteger(int32_t value) { return std::to_string(value); }

}  // namespace spmorv
