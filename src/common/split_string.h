// Splitting a text into words (the uplink routing splits at the ASCII
// blank only; other blank characters belong to the words).
#ifndef SPMORV_COMMON_SPLIT_STRING_H_
#define SPMORV_COMMON_SPLIT_STRING_H_

#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

// The ordered words of `text`. Runs of `separator` before a word are
// skipped; a word runs to the next separator or the end; the rest after
// that separator is split again. An empty text gives no word; a rest made
// only of separators (the text "a  ", or a text of separators alone) gives
// one final empty word, while a single separator at the end gives none.
std::vector<std::string> SplitString(std::string_view text, char separator);

}  // namespace spmorv

#endif  // SPMORV_COMMON_SPLIT_STRING_H_
