// Upper case and character boundaries in GBK text.
//
// A byte 0x81-0xFE opens a double-byte character and the byte after it
// belongs to that character, whatever its value: a trail byte may look like
// an ASCII letter and is never changed. A lead byte at the very end of a
// text stands alone.
#ifndef SPMORV_RECEIVE_GBK_CASE_H_
#define SPMORV_RECEIVE_GBK_CASE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace spmorv {

// `text` with the ASCII letters a-z raised to A-Z; every byte of a
// double-byte character keeps its value.
std::string GbkUpper(std::string_view text);

// True when a character of `text` begins at byte `offset` (or it is the end
// of the text), that is, cutting there splits no double-byte character.
bool IsGbkCharBoundary(std::string_view text, std::size_t offset);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_GBK_CASE_H_
