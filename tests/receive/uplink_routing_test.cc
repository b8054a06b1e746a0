#include "receive/uplink_routing.h"

#include <gtest/gtest.h>

#include <string>

#include "routing_fixture.h"

namespace spmorv::test {
namespace {

constexpr char kOutside[] = "13700137000";     // no account, no hall state
constexpr char kRegistered[] = "8613800138000";  // taccoinfo has 13800138000
constexpr char kAtTop[] = "13900139000";       // hall YYT, at the top
constexpr char kAtNode3[] = "13900139001";     // hall YYT, at entry 3
constexpr char kAtFreeNode[] = "13900139002";  // hall YYT, at entry 2 (free input)
constexpr char kAtFreeChild[] = "13900139005"; // hall YYT, at entry 3-2 (free input)

struct RouteCase {
  const char* mobile;
  const char8_t* text;
  int form;
  const char8_t* task_code;
  const char* account;
  const char* password;
  const char8_t* parameter;
  const char8_t* dummy_code;
  const char* hall_type;
  const char8_t* content;  // "%P" stands for the recorded password
};

std::string Expand(const std::string& content, const std::string& recorded_password) {
  std::string out = content;
  if (auto at = out.find("%P"); at != std::string::npos) out.replace(at, 2, recorded_password);
  return out;
}

void ExpectRoute(const TUplinkRoute& r, const RouteCase& c, const std::string& recorded) {
  EXPECT_EQ(r.credential_form, c.form);
  EXPECT_EQ(r.task_code, G(c.task_code));
  EXPECT_EQ(r.account, c.account);
  EXPECT_EQ(r.password, c.password);
  EXPECT_EQ(r.parameter, G(c.parameter));
  EXPECT_EQ(r.dummy_code, G(c.dummy_code));
  EXPECT_EQ(r.hall_type, c.hall_type);
  EXPECT_EQ(r.content, Expand(G(c.content), recorded));
}

class UplinkRoutingTest : public RoutingTest {};

TEST_P(UplinkRoutingTest, RoutesTheSampleSet) {
  SeedSample();
  const RouteCase cases[] = {
      // Nothing recognised: the first word as typed, the rest as parameter.
      {kOutside, u8"", 3, u8"", "", "", u8"", u8"", "-1", u8""},
      {kOutside, u8"hello big world", 3, u8"hello", "", "", u8"big world", u8"", "-1",
       u8"hello big world"},
      {kOutside, u8"123", 3, u8"123", "", "", u8"", u8"", "-1", u8"123"},
      // Validation mode 0 and 1, and the credential forms.
      {kOutside, u8"HQ 123456", 3, u8"HQ", "", "", u8"123456", u8"", "-1", u8"HQ 123456"},
      {kOutside, u8"CX 123456", 0, u8"CX", "", "123456", u8"", u8"", "-1", u8"CX %P "},
      {kOutside, u8"cx 123456 600000", 0, u8"cx", "", "123456", u8"600000", u8"", "-1",
       u8"cx %P 600000"},
      {kOutside, u8"CX 1234567890 12345 600000", 3, u8"CX", "", "", u8"600000", u8"", "-1",
       u8"CX 1234567890 12345 600000"},
      {kOutside, u8"CX 1234567890 123456 600000", 1, u8"CX", "1234567890", "123456", u8"600000",
       u8"", "-1", u8"CX 1234567890 %P 600000"},
      {kOutside, u8"CX 123456789012 123456", 1, u8"CX", "123456789012", "123456", u8"", u8"",
       "-1", u8"CX 123456789012 %P "},
      {kOutside, u8"CX 11010519491231002X 123456 a b", 2, u8"CX", "11010519491231002X", "123456",
       u8"a b", u8"", "-1", u8"CX 11010519491231002X %P a b"},
      {kOutside, u8"CX 12345 600000", 3, u8"CX", "", "", u8"12345 600000", u8"", "-1",
       u8"CX 12345 600000"},
      // Codes glued to the text: cut off in upper case; XX is never cut.
      {kOutside, u8"cx12 123456", 3, u8"CX", "", "", u8"12 123456", u8"", "-1",
       u8"CX 12 123456"},
      {kOutside, u8"XX123", 3, u8"XX123", "", "", u8"", u8"", "-1", u8"XX123"},
      {kOutside, u8"XX 123456", 3, u8"XX", "", "", u8"123456", u8"", "-1", u8"XX 123456"},
      // The numeric form of task SZSJ.
      {kOutside, u8"60000012345678", 3, u8"SZSJ", "", "", u8"6000001234 5678", u8"", "-1",
       u8"60000012345678"},
      {kOutside, u8"6000001234565678 x", 3, u8"SZSJ", "", "", u8"600000123456 5678", u8"", "-1",
       u8"6000001234565678 x"},
      {kOutside, u8"-6000012345678", 3, u8"SZSJ", "", "", u8"-600001234 5678", u8"", "-1",
       u8"-6000012345678"},
      {kOutside, u8"ABCDEF12345678", 3, u8"ABCDEF12345678", "", "", u8"", u8"", "-1",
       u8"ABCDEF12345678"},
      // Literal dummy codes: the typed code goes into the content, the task
      // and the dummy's parameter into the outputs.
      {kOutside, u8"chaxun 123456", 0, u8"CX", "", "123456", u8"", u8"CHAXUN", "-1",
       u8"chaxun %P "},
      {kOutside, u8"GP 600000 600001", 3, u8"HQ", "", "", u8"A 600000 600001", u8"GP", "-1",
       u8"GP 600000 600001"},
      {kOutside, u8"gp600000", 3, u8"HQ", "", "", u8"A 600000", u8"GP", "-1", u8"GP 600000"},
      {kOutside, u8"JQ 600000", 3, u8"JQ", "", "", u8"600000", u8"", "-1", u8"JQ 600000"},
      {kOutside, u8"余额100", 3, u8"ZJ", "", "", u8"RMB 100", u8"余额", "-1", u8"余额 100"},
      {kOutside, u8"余额 123456", 0, u8"ZJ", "", "123456", u8"RMB", u8"余额", "-1",
       u8"余额 %P "},
      // Mode 2 asks only a sender without an account (86 and +86 dropped).
      {kRegistered, u8"余额 123456", 3, u8"ZJ", "", "", u8"RMB 123456", u8"余额", "-1",
       u8"余额 123456"},
      {"+8613800138000", u8"ZJ 123456", 3, u8"ZJ", "", "", u8"123456", u8"", "-1",
       u8"ZJ 123456"},
      {"13800138000", u8"ZJ 123456", 3, u8"ZJ", "", "", u8"123456", u8"", "-1", u8"ZJ 123456"},
      // A dummy whose task takes no uplink: cut with an empty rest.
      {kOutside, u8"TZ", 3, u8"GG", "", "", u8"", u8"TZ", "-1", u8"TZ "},
      {kOutside, u8"TZ news", 3, u8"GG", "", "", u8"news", u8"TZ", "-1", u8"TZ  news"},
      // Pattern dummy codes: identity numbers, and a mask tried on the front.
      {kOutside, u8"11010519491231002x", 3, u8"KHCX", "", "", u8"SFZ", u8"11010519491231002X",
       "-1", u8"11010519491231002x"},
      {kOutside, u8"110101900307123 q", 3, u8"KHCX", "", "", u8"SFZ q", u8"110101900307123", "-1",
       u8"110101900307123 q"},
      {kOutside, u8"110105194912310021", 3, u8"110105194912310021", "", "", u8"", u8"", "-1",
       u8"110105194912310021"},
      {kOutside, u8"sh600000 1", 3, u8"DMCX", "", "", u8"1", u8"SH6000", "-1", u8"sh600000 1"},
      // A hall's entry code from outside the hall.
      {kOutside, u8"YYT", 3, u8"YYT", "", "", u8"", u8"", "-3", u8"YYT"},
      {kOutside, u8"yyt8", 3, u8"YYT", "", "", u8"8", u8"", "-3", u8"YYT 8"},
      // Inside the hall: no code recognition; credentials only for type 2.
      {kAtTop, u8"1 123456", 3, u8"1", "", "", u8"123456", u8"", "0", u8"1 123456"},
      {"+8613900139000", u8"yyt", 3, u8"yyt", "", "", u8"", u8"", "0", u8"yyt"},
      {kAtTop, u8"2 123456", 0, u8"2", "", "123456", u8"", u8"", "2", u8"2 %P "},
      {kAtTop, u8"3abc", 3, u8"3", "", "", u8"ABC", u8"", "1", u8"3 ABC"},
      {kAtTop, u8"CX 123456", 3, u8"CX", "", "", u8"123456", u8"", "-2", u8"CX 123456"},
      {kAtTop, u8"4", 3, u8"4", "", "", u8"", u8"", "-2", u8"4"},
      {kAtNode3, u8"1", 3, u8"1", "", "", u8"", u8"", "3", u8"1"},
      {kAtNode3, u8"3", 3, u8"3", "", "", u8"", u8"", "1", u8"3"},
      {kAtNode3, u8"fh", 3, u8"fh", "", "", u8"", u8"", "0", u8"fh"},
      {kAtNode3, u8"YYT", 3, u8"YYT", "", "", u8"", u8"", "-2", u8"YYT"},
      {kAtNode3, u8"2 1234567890 123456 x", 1, u8"2", "1234567890", "123456", u8"x", u8"", "2",
       u8"2 1234567890 %P x"},
      {kAtFreeNode, u8"hello world", 3, u8"2", "", "", u8"hello world", u8"", "2",
       u8"2 hello world"},
      {kAtFreeChild, u8"654321", 0, u8"2", "", "654321", u8"", u8"", "2", u8"2 %P "},
      // Hall states that no longer count.
      {"13900139003", u8"1", 3, u8"1", "", "", u8"", u8"", "-1", u8"1"},
      {"13900139004", u8"1", 3, u8"1", "", "", u8"", u8"", "-1", u8"1"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.mobile) + " / " + reinterpret_cast<const char*>(c.text));
    const TUplinkRoute r = RouteUplink(*platform_, c.mobile, G(c.text));
    ExpectRoute(r, c, Encoded(c.password));
  }
}

TEST_P(UplinkRoutingTest, MasksPasswordsWhenTheModeSaysSo) {
  SeedSample();
  Seed("[tsms_parameter]\nc_item | c_value\nUpEncodePwdMode | \" 1 \"\n");
  TUplinkRoute r = RouteUplink(*platform_, kOutside, "CX 1234567890 654321 x");
  EXPECT_EQ(r.credential_form, 1);
  EXPECT_EQ(r.password, "654321");
  EXPECT_EQ(r.content, "CX 1234567890 ****** x");

  Seed("[tsms_parameter]\nc_item | c_value\nUpEncodePwdMode | 0\n");
  r = RouteUplink(*platform_, kOutside, "CX 654321");
  EXPECT_EQ(r.content, "CX " + Encoded("654321") + " ");
  EXPECT_EQ(r.content.size(), 3u + 40u + 1u);
}

// Failed lookups answer "nothing found"; the table of the lookup is taken
// away from under the routing.
TEST_P(UplinkRoutingTest, AbsorbsLookupErrors) {
  SeedSample();
  Exec(*platform_, "drop table tsms_parameter");  // the password is then encoded
  TUplinkRoute r = RouteUplink(*platform_, kOutside, "CX 654321");
  EXPECT_EQ(r.content, "CX " + Encoded("654321") + " ");

  // The registered-number count fails: no credentials, the dummy is kept.
  Exec(*platform_, "drop table taccoinfo");
  r = RouteUplink(*platform_, kOutside, G(u8"余额 123456"));
  EXPECT_EQ(r.credential_form, 3);
  EXPECT_EQ(r.task_code, "ZJ");
  EXPECT_EQ(r.dummy_code, G(u8"余额"));
  EXPECT_EQ(r.parameter, "RMB 123456");

  // The hall state fails: inside a hall with nothing resolved.
  Exec(*platform_, "drop table tsms_hall_actionstate");
  r = RouteUplink(*platform_, kOutside, "cx12 123456 x");
  EXPECT_EQ(r.credential_form, 3);
  EXPECT_EQ(r.task_code, "cx12");
  EXPECT_EQ(r.parameter, "123456 x");
  EXPECT_EQ(r.hall_type, "-1");
  EXPECT_EQ(r.dummy_code, "");
  EXPECT_EQ(r.content, "cx12 123456 x");
}

TEST_P(UplinkRoutingTest, BadInputRoutesToDefinedOutputs) {
  SeedSample();
  std::string thousand_words;
  for (int i = 0; i < 1000; ++i) thousand_words += (i ? " w" : "w") + std::to_string(i);
  const std::string ten_kb(10 * 1024, 'a');
  const struct {
    std::string mobile, text, task_code, parameter;
  } cases[] = {
      {kOutside, "   ", "", ""},  // only blanks: one empty word
      {kOutside, "'", "'", ""},
      {kOutside, "'; drop table tsms_task; --", "';", "drop table tsms_task; --"},
      {kOutside, "XX' or '1'='1", "XX'", "or '1'='1"},
      {"' or '1'='1", "1", "1", ""},  // would be inside a hall if it were spliced
      {kOutside, thousand_words, "w0", thousand_words.substr(3)},
      {kOutside, ten_kb, ten_kb, ""},
      {kOutside, "\xff\xff \xff", "\xff\xff", "\xff"},
      {kOutside, "\x81", "\x81", ""},
      {kOutside, "123456789012345678901234567890", "123456789012345678901234567890", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const TUplinkRoute r = RouteUplink(*platform_, c.mobile, c.text);
    EXPECT_EQ(r.credential_form, 3);
    EXPECT_EQ(r.task_code, c.task_code);
    EXPECT_EQ(r.parameter, c.parameter);
    EXPECT_EQ(r.dummy_code, "");
    EXPECT_EQ(r.hall_type, "-1");
    EXPECT_EQ(r.content, c.text);
  }
  EXPECT_EQ(Scalar(*platform_, "select count(*) from tsms_task"), "9");
  EXPECT_EQ(Scalar(*platform_, "select count(*) from tsms_hall_actionstate"), "6");
}

// Codes whose double-byte characters have trail bytes that read as ASCII
// letters: 誇 is D5 46 ('F'), 說 D5 66 ('f'), 閑 E9 65, 镋 E9 45, 擠 94 44,
// 攄 94 64. Upper-casing byte by byte would make each pair equal.
constexpr char8_t kTrailLetterCodes[] = u8R"(
[tsms_task]
l_smsid | c_taskcode | c_smstype | c_isuse | c_ishall | c_cutdistinguish | c_validate | c_workflow
1       | 誇         | 1         | 1       | 0        | 0                | 1          | NULL
2       | Q說        | 1         | 1       | 0        | 0                | 1          | NULL
3       | 閑         | 0         | 1       | 1        | 0                | 0          | NULL
4       | HQ         | 1         | 1       | 0        | 1                | 0          | NULL
5       | ZJ         | 1         | 1       | 0        | 1                | 2          | NULL
6       | DMCX       | 1         | 1       | 0        | 0                | 0          | 1

[tsms_dummycode]
c_dummycode | c_taskcode | c_param | c_dummytype | l_dummysubtype | c_isuse
擠          | HQ         | A       | 0           | NULL           | 1
110000      | DMCX       | NULL    | 1           | 2              | 1
)";

// One answer on every engine: codes compare in GbkUpper, whatever the
// engine's upper() does with trail bytes.
TEST_P(UplinkRoutingTest, TrailBytesThatAreLettersKeepCharactersApart) {
  Seed(reinterpret_cast<const char*>(kTrailLetterCodes));
  const RouteCase cases[] = {
      // Task codes.
      {kOutside, u8"誇 123456", 0, u8"誇", "", "123456", u8"", u8"", "-1", u8"誇 %P "},
      {kOutside, u8"說 123456", 3, u8"說", "", "", u8"123456", u8"", "-1", u8"說 123456"},
      // The sender's word: its ASCII letters change case, its characters never.
      {kOutside, u8"q說 123456", 0, u8"q說", "", "123456", u8"", u8"", "-1", u8"q說 %P "},
      {kOutside, u8"q誇 123456", 3, u8"q誇", "", "", u8"123456", u8"", "-1", u8"q誇 123456"},
      // Hall entry codes.
      {kOutside, u8"閑", 3, u8"閑", "", "", u8"", u8"", "-3", u8"閑"},
      {kOutside, u8"镋", 3, u8"镋", "", "", u8"", u8"", "-1", u8"镋"},
      // Literal dummy codes, whole and at the front of the word.
      {kOutside, u8"擠 1", 3, u8"HQ", "", "", u8"A 1", u8"擠", "-1", u8"擠 1"},
      {kOutside, u8"擠1", 3, u8"HQ", "", "", u8"A 1", u8"擠", "-1", u8"擠 1"},
      {kOutside, u8"攄 1", 3, u8"攄", "", "", u8"1", u8"", "-1", u8"攄 1"},
      // A character of a user-defined area (AA A1) right after a task code.
      {kOutside, u8"HQ\uE000", 3, u8"HQ", "", "", u8"\uE000", u8"", "-1", u8"HQ \uE000"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.text));
    ExpectRoute(RouteUplink(*platform_, c.mobile, G(c.text)), c, Encoded(c.password));
  }
}

// Texts and numbers that are not valid GBK (a lone lead byte, a pair that
// maps to no character) route as any other text: no engine is asked to
// take them as a parameter.
TEST_P(UplinkRoutingTest, InvalidGbkRoutesAlikeOnEveryEngine) {
  Seed(reinterpret_cast<const char*>(kTrailLetterCodes));
  const struct {
    std::string mobile, text;
    int form;
    std::string task_code, parameter, dummy_code, content;
  } cases[] = {
      {kOutside, "HQ\x81", 3, "HQ", "\x81", "", "HQ \x81"},
      {kOutside, "\x94\x44\xaa\xa1", 3, "HQ", "A \xaa\xa1", "\x94\x44", "\x94\x44 \xaa\xa1"},
      {kOutside, "sh6000\xaa\xa1 1", 3, "DMCX", "1", "SH6000", "sh6000\xaa\xa1 1"},
      {kOutside, "\xaa\xa1 123456", 3, "\xaa\xa1", "123456", "", "\xaa\xa1 123456"},
      // ZJ asks a sender without an account; such a number has none.
      {"\xaa\xa1", "ZJ 123456", 0, "ZJ", "", "", "ZJ " + Encoded("123456") + " "},
      {"1370013700\x81", "ZJ 123456", 0, "ZJ", "", "", "ZJ " + Encoded("123456") + " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mobile + " / " + c.text);
    const TUplinkRoute r = RouteUplink(*platform_, c.mobile, c.text);
    EXPECT_EQ(r.credential_form, c.form);
    EXPECT_EQ(r.task_code, c.task_code);
    EXPECT_EQ(r.parameter, c.parameter);
    EXPECT_EQ(r.dummy_code, c.dummy_code);
    EXPECT_EQ(r.hall_type, "-1");
    EXPECT_EQ(r.content, c.content);
  }
}

SPMORV_FOR_EACH_ENGINE(UplinkRoutingTest);

}  // namespace
}  // namespace spmorv::test
