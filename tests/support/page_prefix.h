// The page-number prefix a shaped part must start with, written out
// independently of the code under test: `format` with every 'm' or 'M'
// replaced by the part's number and every 'n' or 'N' by the count.
#ifndef SPMORV_TESTS_SUPPORT_PAGE_PREFIX_H_
#define SPMORV_TESTS_SUPPORT_PAGE_PREFIX_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace spmorv::test {

inline std::u16string ExpectedPagePrefix(std::u16string_view format, std::size_t number,
                                         std::size_t count) {
  std::u16string out;
  for (char16_t c : format) {
    if (c == u'm' || c == u'M') {
      for (char d : std::to_string(number)) out += static_cast<char16_t>(d);
    } else if (c == u'n' || c == u'N') {
      for (char d : std::to_string(count)) out += static_cast<char16_t>(d);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_PAGE_PREFIX_H_
