/*
 * Rebuilds message text from its split words for the routing code.
 */
#include "receive/routing_words.h"

namespace spmorv {

std::string JoinWords(const std::vector<std::string>& words, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < words.size(); ++i) {
    // Tests the joined text, not the index, so leading empty words add no blank.
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  return joined;
}

std::string SetOffCode(std::string_view code, std::string_view rest,
                       const std::vector<std::string>& words) {
  std::string text(code);
  text += ' ';
  text += rest;
  // Starts at 1 because code and rest replace words[0]: "AB", "1" and {"AB1", "x"} give "AB 1 x".
  for (std::size_t i = 1; i < words.size(); ++i) {
    text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace spmorv
