/*
 * Tests a word byte by byte against a mask, taken from the caller's pattern or, for identity
 * numbers, from a fixed one, and then verifies the check character of the 18-byte form.
 */
#include "receive/dummy_pattern.h"

#include <string>

namespace spmorv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAllowed(char c) {
  return c == '#' || c == '*' || c == '-' || IsDigit(c) || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

bool AllBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

}  // namespace

bool IsValidIdNumber(std::string_view word) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  if (word.size() != 18) return false;
  int sum = 0;
  for (int i = 0; i < 17; ++i) {
    if (!IsDigit(word[static_cast<std::size_t>(i)])) return false;
    sum += (word[static_cast<std::size_t>(i)] - '0') * kWeights[i];
  }
  const int r = sum % 11;
  // This is (12 - r) % 11 with 10 written as 'X': a remainder of 5 gives '7'.
  const char expected = r == 0 ? '1' : r == 1 ? '0' : r == 2 ? 'X' : static_cast<char>('0' + 12 - r);
  return word[17] == expected;
}

bool MatchDummyPattern(std::string_view pattern, std::string_view word, int32_t sub_type) {
  // An empty word counts as blank, otherwise it would match an empty pattern.
  if (AllBlank(word)) return false;
  std::string_view mask;
  // Cut to 15 it wants digits throughout; the final '2' lets an 'X' through to IsValidIdNumber.
  static constexpr char kIdMask[] = "000000000000000002";
  if (sub_type == kDummyIdNumber) {
    if (word.size() != 15 && word.size() != 18) return false;
    mask = std::string_view(kIdMask, word.size());
  } else {
    if (word.size() != pattern.size()) return false;
    mask = pattern;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (!IsAllowed(c)) return false;
    if (mask[i] == '0' && !IsDigit(c)) return false;
    if (mask[i] == '1' && IsDigit(c)) return false;
  }
  if (sub_type == kDummyIdNumber && word.size() == 18) return IsValidIdNumber(word);
  return true;
}

}  // namespace spmorv
