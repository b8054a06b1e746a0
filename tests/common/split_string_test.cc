#include "common/split_string.h"

#include <gtest/gtest.h>

namespace spmorv {
namespace {

using Words = std::vector<std::string>;

TEST(SplitStringTest, Cases) {
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a b", {"a", "b"}},
      {"  a   b", {"a", "b"}},
      {"a b ", {"a", "b"}},          // one separator at the end: no word
      {"a b  ", {"a", "b", ""}},     // a rest of separators: one empty word
      {"a b     ", {"a", "b", ""}},
      {" ", {""}},
      {"   ", {""}},
      {"a\tb\xa1\xa1" "c", {"a\tb\xa1\xa1" "c"}},  // only the ASCII blank separates
      {"\xb6\xcc \xd0\xc5", {"\xb6\xcc", "\xd0\xc5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, ' '), c.words) << '"' << c.text << '"';
}

}  // namespace
}  // namespace spmorv
