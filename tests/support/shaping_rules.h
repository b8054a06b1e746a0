// The message rules of one shaping case, as the host kit takes them: the
// shaping test's generated cases and the shaping fuzzer build their hosts
// from the same few values.
#ifndef SPMORV_TESTS_SUPPORT_SHAPING_RULES_H_
#define SPMORV_TESTS_SUPPORT_SHAPING_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kit/host_kit.h"

namespace spmorv::test {

struct ShapingRules {
  int32_t split_len = 0;
  bool exact_cut = false;
  bool page_numbering = false;
  std::u16string page_format;
  std::vector<kit::Advert> adverts;

  kit::HostOptions Options() const {
    kit::HostOptions o;
    o.split_len = split_len;
    o.exact_cut = exact_cut;
    o.page_numbering = page_numbering;
    o.page_number_format = page_format;
    o.adverts = adverts;
    return o;
  }
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_SHAPING_RULES_H_
