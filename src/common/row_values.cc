/*
 * Trims fetched text and parses decimal integers strictly. ParseSerial turns the nullopt of
 * ParseDecimal into an exception; neither trims, so padded text must be trimmed by the caller
 * first.
 */
#include "common/row_values.h"

#include <charconv>
#include <stdexcept>

namespace spmorv {

// The result points into the bytes of s and must not outlive them. The unsigned casts keep GBK
// bytes of 128 and above from comparing as negative and being trimmed.
std::string_view TrimControlView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string TrimControl(std::string_view s) { return std::string(TrimControlView(s)); }

std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  // One sign at most: a digit must follow it. from_chars takes a '-' of its
  // own, but no '+'.
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::size_t digits = signed_text ? 1 : 0;
  // Rejects "+-5" here: with the '+' skipped below, from_chars would read it as -5.
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return std::nullopt;
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // ec catches a value out of range, end != last a trailing character as in "12a".
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

int64_t ParseSerial(std::string_view text) {
  const std::optional<int64_t> value = ParseDecimal(text);
  if (!value) throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
  return *value;
}

}  // namespace spmorv
