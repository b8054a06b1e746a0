#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <random>

namespace spmorv {
namespace {

// "短信" in GBK and UTF-8.
const char kGbk[] = "\xb6\xcc\xd0\xc5";
const char kUtf8[] = "\xe7\x9f\xad\xe4\xbf\xa1";

TEST(TextEncodingTest, ChineseRoundTrips) {
  const std::u16string wide = GbkToUtf16(std::string("ab") + kGbk);
  EXPECT_EQ(wide, u"ab\u77ed\u4fe1");
  EXPECT_EQ(Utf16ToGbk(wide), std::string("ab") + kGbk);
  EXPECT_EQ(GbkToUtf8(kGbk), kUtf8);
  EXPECT_EQ(Utf8ToGbk(kUtf8), kGbk);
}

TEST(TextEncodingTest, InvalidBytesSurviveUnchanged) {
  // A lone lead byte at the end, a lead byte before ASCII, and bytes GBK
  // never uses.
  const std::string bad = std::string("x\x81 y") + kGbk + "\xff\x80\xfe";
  const std::u16string wide = GbkToUtf16(bad);
  EXPECT_EQ(Utf16ToGbk(wide), bad);
  EXPECT_EQ(wide[1], 0xDC81);
  EXPECT_EQ(GbkToUtf8("\x81"), "\xef\xbf\xbd");
}

TEST(TextEncodingTest, AnyByteStringSurvivesTheRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    ASSERT_EQ(Utf16ToGbk(GbkToUtf16(s)), s);
  }
}

TEST(TextEncodingTest, UnencodableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToGbk(u"a\U0001F600b"), "a?b");   // outside the basic plane
  EXPECT_EQ(Utf16ToGbk(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
  EXPECT_EQ(Utf16ToGbk(u"\u0e01"), "?");            // Thai: not in GBK
  EXPECT_EQ(Utf8ToGbk("a\xe0\xb8\x81z"), "a?z");
}

}  // namespace
}  // namespace spmorv
