// Putting the words of an uplink text back together.
#ifndef SPMORV_RECEIVE_ROUTING_WORDS_H_
#define SPMORV_RECEIVE_ROUTING_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

// The words from index `first` on, in order, with one blank before a word
// whenever the text joined so far is not empty. Empty when `first` is past
// the end.
std::string JoinWords(const std::vector<std::string>& words, std::size_t first);

// The text with a code recognised at the front of its first word set off
// as a word of its own: `code`, a blank, `rest` (the remainder of the first
// word, possibly empty), then every word after the first, each preceded by
// one blank.
std::string SetOffCode(std::string_view code, std::string_view rest,
                       const std::vector<std::string>& words);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_ROUTING_WORDS_H_
