/*
 * Walks a shrinking view over the text and copies out one word per round.
 */
#include "common/split_string.h"

namespace spmorv {

std::vector<std::string> SplitString(std::string_view text, char separator) {
  std::vector<std::string> words;
  std::string_view rest = text;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == separator) rest.remove_prefix(1);
    const auto end = rest.find(separator);
    if (end == std::string_view::npos) {
      words.emplace_back(rest);  // empty when the rest was separators only
      break;
    }
    words.emplace_back(rest.substr(0, end));
    // Drops the separator with the word: "a " leaves nothing and the loop ends, while "a  " leaves
    // one blank, which becomes the final empty word.
    rest.remove_prefix(end + 1);
  }
  return words;
}

}  // namespace spmorv
