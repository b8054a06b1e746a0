/*
 * Sorts code candidates and finds the first that equals a word or stands at its front. Both
 * searches stop at the first hit and do no sorting themselves, so the list must have gone through
 * OrderCandidates for the lower class, and within it the longer code, to win.
 */
#include "receive/code_candidates.h"

#include <algorithm>

#include "receive/gbk_case.h"

namespace spmorv {

void OrderCandidates(std::vector<TCodeCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TCodeCandidate& a, const TCodeCandidate& b) {
                     if (a.order_class != b.order_class) return a.order_class < b.order_class;
                     // With codes 1 and 12 in one class, 12 comes first, so the word 123 yields
                     // 12.
                     return a.code.size() > b.code.size();
                   });
}

const TCodeCandidate* FindWholeCode(const std::vector<TCodeCandidate>& candidates,
                                    std::string_view word) {
  for (const TCodeCandidate& c : candidates) {
    if (!c.code.empty() && c.code == word) return &c;
  }
  return nullptr;
}

const TCodeCandidate* FindCodeAtFront(const std::vector<TCodeCandidate>& candidates,
                                      std::string_view word) {
  for (const TCodeCandidate& c : candidates) {
    // An empty code would "match" every word and cut nothing off.
    if (c.code.empty() || c.code.size() > word.size()) continue;
    if (word.substr(0, c.code.size()) != c.code) continue;
    if (!IsGbkCharBoundary(word, c.code.size())) continue;
    return &c;
  }
  return nullptr;
}

}  // namespace spmorv
