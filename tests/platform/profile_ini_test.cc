/*
 * Parses INI texts held in memory and checks lookups, section order and rewriting. Section names
 * keep their text order and case, while Get ignores case and tells a missing key from an empty
 * value. Edits change the parsed document, and Serialize output is parsed again to confirm it.
 */
#include "platform/profile_ini.h"

#include <gtest/gtest.h>

namespace spmorv {
namespace {

TEST(IniDocumentTest, ReadsWithProfileSemantics) {
  const IniDocument doc = IniDocument::Parse(
      "; leading comment\r\n"
      "[Main]\r\n"
      "Title = hello world  \r\n"
      "[PipeSet0]\n"
      "pipename=  \"quoted value\" \n"
      "Single='x'\n"
      "Half=\"open\n"
      "NoEquals\n"
      "  [ spaced ]  \r\n"
      "k=v\r\n"
      "[main]\r\n"
      "Title=second\r\n");
  EXPECT_EQ(doc.SectionNames(),
            (std::vector<std::string>{"Main", "PipeSet0", "spaced", "main"}));
  EXPECT_EQ(doc.Get("MAIN", "title"), "hello world");
  // The first section of a name answers for it.
  EXPECT_EQ(doc.Get("main", "Title"), "hello world");
  EXPECT_EQ(doc.Get("pipeset0", "PipeName"), "quoted value");
  EXPECT_EQ(doc.Get("PipeSet0", "Single"), "x");
  // Quotes come off only as a matching pair, so the unclosed one stays in the value.
  EXPECT_EQ(doc.Get("PipeSet0", "Half"), "\"open");
  EXPECT_EQ(doc.Get("PipeSet0", "NoEquals"), "");
  EXPECT_EQ(doc.Get("spaced", "k"), "v");
  EXPECT_FALSE(doc.Get("PipeSet0", "Missing").has_value());
  EXPECT_FALSE(doc.Get("Nowhere", "k").has_value());
}

TEST(IniDocumentTest, CutsLongValuesAndSurvivesGarbage) {
  const std::string long_value(5000, 'x');
  std::string bytes = "[S]\nK=" + long_value + "\n";
  const char garbage[] = "\0\xff\xfe[x]\n=\n[]\n[S2\n";
  // The explicit length carries the leading NUL into the text; as a plain C string it would end
  // there and add nothing.
  bytes += std::string(garbage, sizeof garbage - 1);
  bytes += "[T]";  // header without a line end
  const IniDocument doc = IniDocument::Parse(bytes);
  EXPECT_EQ(doc.Get("S", "K")->size(), IniDocument::kMaxValueLength);
  // [x] follows other bytes on its line and [S2 is never closed, so neither opens a section; []
  // opens one with an empty name.
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"S", "", "T"}));
  EXPECT_TRUE(IniDocument::Parse("").SectionNames().empty());
}

TEST(IniDocumentTest, EraseAndAppendKeepOtherSectionsByteForByte) {
  const std::string other = "[Main]\r\nA = 1 ; odd   \r\n\r\n";
  const std::string tail = "[Zeta]\nB=2";
  IniDocument doc = IniDocument::Parse(other + "[PipeSet0]\r\nPipeNO=1\r\n" + tail);
  doc.EraseSectionsIf([](const std::string& n) { return StartsWithIgnoringCase(n, "pipeset"); });
  doc.AppendSection("PipeSet0", {{"PipeNO", "7"}, {"PipeName", "x"}});
  const std::string out = doc.Serialize();
  // B=2 had no line end, so the first CRLF closes it and the second leaves a blank line before the
  // new section.
  EXPECT_EQ(out, other + tail + "\r\n\r\n[PipeSet0]\r\nPipeNO=7\r\nPipeName=x\r\n");
  const IniDocument again = IniDocument::Parse(out);
  EXPECT_EQ(again.Get("PipeSet0", "PipeNO"), "7");
  EXPECT_EQ(again.Get("Zeta", "B"), "2");
}

TEST(IniDocumentTest, CaseHelpersTouchAsciiLettersOnly) {
  EXPECT_TRUE(StartsWithIgnoringCase("PIPESET7", "PipeSet"));
  EXPECT_FALSE(StartsWithIgnoringCase("Pipe", "PipeSet"));
  EXPECT_TRUE(EqualsIgnoringCase("a\xb0", "A\xb0"));
  // These bytes differ by 0x20, as ASCII case pairs do, yet must not be folded.
  EXPECT_FALSE(EqualsIgnoringCase("\xc1", "\xe1"));  // not letters in GBK
}

}  // namespace
}  // namespace spmorv
