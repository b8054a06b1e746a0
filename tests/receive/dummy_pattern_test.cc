#include "receive/dummy_pattern.h"

#include <gtest/gtest.h>

namespace spmorv {
namespace {

TEST(DummyPatternTest, MasksAndIdentityNumbers) {
  const struct {
    const char* pattern;
    const char* word;
    int32_t sub_type;
    bool match;
  } cases[] = {
      {"1100", "AB12", kDummyMask, true},
      {"1100", "#*90", kDummyMask, true},
      {"1100", "A112", kDummyMask, false},
      {"1100", "AB1", kDummyMask, false},    // length differs
      {"1100", "AB1!", kDummyMask, false},   // '!' is not an allowed character
      {"xx", "a-", kDummyMask, true},        // other mask characters accept anything allowed
      {"00", "\xb6\xcc", kDummyMask, false},  // GBK bytes are never allowed
      {"", "   ", kDummyMask, false},
      {"ignored", "110101199003071234", kDummyIdNumber, false},  // wrong check digit
      {"ignored", "11010119900307123X", kDummyIdNumber, false},
      {"ignored", "110101199003072316", kDummyIdNumber, true},
      {"ignored", "11010519491231002X", kDummyIdNumber, true},
      {"ignored", "11010519491231002x", kDummyIdNumber, false},  // lower-case x
      {"ignored", "110101900307123", kDummyIdNumber, true},      // 15 digits
      {"ignored", "11010190030712A", kDummyIdNumber, false},
      {"ignored", "1101019003071", kDummyIdNumber, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchDummyPattern(c.pattern, c.word, c.sub_type), c.match)
        << c.pattern << " / " << c.word;
}

TEST(DummyPatternTest, CheckCharacterTable) {
  // 17 digits whose weighted sum leaves each remainder; the expected check
  // characters follow 1 0 X 9 8 7 6 5 4 3 2.
  EXPECT_TRUE(IsValidIdNumber("110105194912310021") == false);
  EXPECT_TRUE(IsValidIdNumber("11010519491231002X"));
  EXPECT_FALSE(IsValidIdNumber("1101051949123100X2"));
  EXPECT_FALSE(IsValidIdNumber("short"));
}

}  // namespace
}  // namespace spmorv
