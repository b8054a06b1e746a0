#include "receive/gbk_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receive/code_candidates.h"
#include "receive/routing_words.h"

namespace spmorv {
namespace {

TEST(GbkCaseTest, UpperCasesAsciiLettersOnly) {
  const struct {
    std::string text, upper;
  } cases[] = {
      {"cx12 ab-z", "CX12 AB-Z"},
      {"\x81\x61x", "\x81\x61X"},      // the trail byte 'a' is part of a character
      {"a\xb2\xe9q", "A\xb2\xe9Q"},    // 查 between letters
      {"\xb2\xe9\x81", "\xb2\xe9\x81"},  // a lone lead byte at the end
      {"\x81", "\x81"},
      {"\x80z\xffz", "\x80Z\xffZ"},    // neither 0x80 nor 0xFF leads a pair
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GbkUpper(c.text), c.upper);
}

TEST(GbkCaseTest, CharacterBoundaries) {
  const std::string text = "A\xb2\xe9" "B\x81";  // A, 查, B, a lone lead byte
  const bool boundary[] = {true, true, false, true, true, true};
  for (std::size_t i = 0; i <= text.size(); ++i)
    EXPECT_EQ(IsGbkCharBoundary(text, i), boundary[i]) << i;
  EXPECT_FALSE(IsGbkCharBoundary(text, text.size() + 1));
}

TEST(CodeCandidatesTest, FindsCodesWholeAndAtTheFront) {
  std::vector<TCodeCandidate> list = {
      {"A", "a1", 1}, {"", "empty", 1}, {"AB", "ab2", 2}, {"ABC", "abc1", 1}, {"AB", "ab1", 1},
  };
  OrderCandidates(list);
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.type);
  EXPECT_EQ(order, (std::vector<std::string>{"abc1", "ab1", "a1", "empty", "ab2"}));

  EXPECT_EQ(FindWholeCode(list, "AB")->type, "ab1");
  EXPECT_EQ(FindWholeCode(list, ""), nullptr);  // an empty code chooses nothing
  EXPECT_EQ(FindCodeAtFront(list, "ABCD")->type, "abc1");
  EXPECT_EQ(FindCodeAtFront(list, "ABX")->type, "ab1");
  EXPECT_EQ(FindCodeAtFront(list, "XA"), nullptr);
}

TEST(CodeCandidatesTest, NeverCutsInsideADoubleByteCharacter) {
  // A stored code ending in a lead byte matches the bytes of 查 but would
  // leave its trail byte behind.
  const std::vector<TCodeCandidate> list = {{"X\xb2", "split", 1}, {"X", "x", 1}};
  EXPECT_EQ(FindCodeAtFront(list, "X\xb2\xe9")->type, "x");
  EXPECT_EQ(FindCodeAtFront(list, "X\xb2")->type, "split");  // a lone lead byte is whole
}

TEST(RoutingWordsTest, JoinsAndSetsOffCodes) {
  const std::vector<std::string> words = {"ab12", "x", "y", ""};
  EXPECT_EQ(JoinWords(words, 1), "x y ");
  EXPECT_EQ(JoinWords(words, 4), "");
  EXPECT_EQ(JoinWords({"a", ""}, 1), "");
  EXPECT_EQ(SetOffCode("AB", "12", words), "AB 12 x y ");
  EXPECT_EQ(SetOffCode("AB", "", {"ab"}), "AB ");
}

}  // namespace
}  // namespace spmorv
