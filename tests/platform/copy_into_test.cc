#include "platform/copy_into.h"

#include <gtest/gtest.h>

#include <string>

namespace spmorv {
namespace {

// Whatever the string held and wherever the value comes from (another
// string, or the string itself), the string ends up equal to the value.
TEST(CopyIntoTest, TheStringBecomesTheValue) {
  const std::string long_text(300, 'x');
  const struct {
    std::string before;
    std::string value;
  } cases[] = {{"", "13912345678"}, {"13912345678", "13987654321"}, {"abc", ""},
               {"short", long_text}, {long_text, "short"},           {long_text, long_text + "y"}};
  for (const auto& c : cases) {
    std::string to = c.before;
    CopyInto(to, c.value);
    EXPECT_EQ(to, c.value) << c.before.size() << " -> " << c.value.size();
  }
  const struct {
    std::string text;
    size_t pos, length;
  } self_cases[] = {{"abcdef", 1, 3}, {"abcdef", 0, 3}, {"abcdef", 3, 3},
                    {"abcdef", 0, 6}, {long_text + "abc", 290, 13}, {"abc", 3, 0}};
  for (const auto& c : self_cases) {
    std::string to = c.text;
    CopyInto(to, std::string_view(to).substr(c.pos, c.length));
    EXPECT_EQ(to, c.text.substr(c.pos, c.length)) << c.text.size() << " " << c.pos;
  }
}

}  // namespace
}  // namespace spmorv
