// Codes a sender may type, and finding the one that a first word names.
//
// Both the task-code recognition and the hall menus read a list of codes
// from the database and look for the first word among them, either as the
// whole word or glued to the front of it. Codes are compared in upper case
// and measured in bytes; the list is ordered here rather than in SQL,
// because SQL length functions count characters on some engines.
#ifndef SPMORV_RECEIVE_CODE_CANDIDATES_H_
#define SPMORV_RECEIVE_CODE_CANDIDATES_H_

#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

struct TCodeCandidate {
  std::string code;  // blanks removed, upper case (GbkUpper)
  std::string type;  // what choosing it means to the caller (hall type)
  int order_class = 1;
};

// Orders by class, then by length in bytes, longest first; candidates equal
// in both keep the order in which the database returned them.
void OrderCandidates(std::vector<TCodeCandidate>& candidates);

// The first candidate whose code equals `word`, or null. `word` is in upper
// case. Empty codes never match.
const TCodeCandidate* FindWholeCode(const std::vector<TCodeCandidate>& candidates,
                                    std::string_view word);

// The first candidate whose code begins `word` (a code as long as the word
// included), or null. `word` is in upper case. A code that would end inside
// a double-byte character of the word does not match, and empty codes never
// match.
const TCodeCandidate* FindCodeAtFront(const std::vector<TCodeCandidate>& candidates,
                                      std::string_view word);

// The answers point into the list: a temporary list would leave them dangling.
const TCodeCandidate* FindWholeCode(std::vector<TCodeCandidate>&&, std::string_view) = delete;
const TCodeCandidate* FindCodeAtFront(std::vector<TCodeCandidate>&&, std::string_view) = delete;

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_CODE_CANDIDATES_H_
