#include "receive/task_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "routing_fixture.h"

namespace spmorv::test {
namespace {

// Codes that compete for the front of a first word. 乤 is the GBK pair
// 0x81 0x61, whose trail byte reads as an ASCII 'a'.
constexpr char8_t kCompetingCodes[] = u8R"(
[tsms_task]
l_smsid | c_taskcode | c_smstype | c_isuse | c_ishall | c_cutdistinguish | c_validate
1       | AB         | 1         | 1       | 0        | 1                | 0
2       | ABC        | 1         | 0       | 0        | ""               | 0
3       | X          | 1         | 1       | 0        | NULL             | 0
4       | Q          | 1         | 1       | 0        | 0                | 0
5       | 乤         | 1         | 1       | 0        | 1                | 0
6       | " HALL "   | 0         | 1       | 1        | 1                | 0
7       | OLDHALL    | 0         | 0       | 1        | 1                | 0
8       | YYT        | 0         | 1       | 1        | 0                | 0

[tsms_dummycode]
c_dummycode | c_taskcode | c_param | c_dummytype | c_isuse
XY          | ABC        | NULL    | 0           | 1
)";

class TaskCodesTest : public RoutingTest {};

TEST_P(TaskCodesTest, CutsTheCodeThatWins) {
  Seed(reinterpret_cast<const char*>(kCompetingCodes));
  const struct {
    const char8_t* text;
    const char8_t* working_content;
  } cases[] = {
      {u8"ABCD 1", u8"ABC D 1"},   // the longest code of its class
      {u8"abcd  1", u8"ABC d 1"},  // the rest keeps its case; words rejoined by one blank
      {u8"ABX", u8"AB X"},
      {u8"XYZ", u8"X YZ"},         // a task code before a longer literal dummy code
      {u8"ab 1", u8"ab 1"},        // whole words stay as typed
      {u8"abc", u8"abc"},          // a task not in use is still a whole word
      {u8"xy 1", u8"xy 1"},        // a literal dummy code of an uplink task
      {u8"Q123", u8"Q123"},        // never cut
      {u8"hall2", u8"HALL 2"},     // a hall's entry code, stored with blanks
      {u8"oldhall2", u8"oldhall2"},  // a hall not in use
      {u8"乤1", u8"乤 1"},         // the trail byte is not upper-cased
      {u8"", u8""},
      {u8"   ", u8"   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.text));
    EXPECT_EQ(CutTaskCode(*platform_, G(c.text)), G(c.working_content));
  }
}

TEST_P(TaskCodesTest, LookupErrorsLeaveTheTextAndFindNothing) {
  Seed(reinterpret_cast<const char*>(kCompetingCodes));
  Exec(*platform_, "drop table tsms_dummycode");
  EXPECT_EQ(CutTaskCode(*platform_, "ab 1"), "ab 1");    // found before the failing lookup
  EXPECT_EQ(CutTaskCode(*platform_, "ABCD 1"), "ABCD 1");  // the literal lookup fails

  std::string hall_type = "-1";
  TUpTaskCheck check = CheckUpTask(*platform_, "13700137000", "yyt", hall_type);
  EXPECT_EQ(hall_type, "-3");  // found before the failing lookup
  hall_type = "-1";
  check = CheckUpTask(*platform_, "13700137000", "XY", hall_type);
  EXPECT_FALSE(check.dummy_match);
  EXPECT_FALSE(check.wants_credentials);
  EXPECT_EQ(hall_type, "-1");
}

TEST_P(TaskCodesTest, DummyCodesNeedTheirTask) {
  Seed(R"(
[tsms_task]
l_smsid | c_taskcode | c_smstype | c_validate | c_workflow
1       | MR         | 1         | 1          | 1
2       | ID         | 0         | 1          | NULL

[tsms_dummycode]
c_dummycode | c_taskcode | c_param | c_dummytype | l_dummysubtype | c_isuse
GONE        | NOSUCH     | P       | 0           | NULL           | 1
0011        | NOSUCH     | P       | 1           | 2              | 1
1100        | MR         | M       | 1           | 2              | 1
00000000    | MR         | LONG    | 1           | 2              | 1
ignored     | ID         | I       | 1           | 1              | 1
)");
  std::string hall_type = "-1";
  // A literal dummy code of a task that does not exist is no match.
  TUpTaskCheck check = CheckUpTask(*platform_, "13700137000", "gone", hall_type);
  EXPECT_FALSE(check.dummy_match);
  // Sub-type 1 before sub-type 2; the task need not take uplinks.
  check = CheckUpTask(*platform_, "13700137000", "110101900307123", hall_type);
  EXPECT_TRUE(check.dummy_match);
  EXPECT_EQ(check.dummy_task_code, "ID");
  EXPECT_EQ(check.dummy_param, "I");
  EXPECT_TRUE(check.wants_credentials);
  // Masks are tried longest first, on the front of the word for MR.
  check = CheckUpTask(*platform_, "13700137000", "12345678xy", hall_type);
  EXPECT_EQ(check.dummy_code, "12345678");
  EXPECT_EQ(check.dummy_param, "LONG");
  check = CheckUpTask(*platform_, "13700137000", "ab12cd", hall_type);
  EXPECT_EQ(check.dummy_code, "AB12");
  EXPECT_EQ(check.dummy_param, "M");
  EXPECT_TRUE(check.wants_credentials);
  // 0011 stands for a missing task and is never tried.
  check = CheckUpTask(*platform_, "13700137000", "12ab", hall_type);
  EXPECT_FALSE(check.dummy_match);
  EXPECT_EQ(check.dummy_code, "");
  EXPECT_EQ(hall_type, "-1");
}

SPMORV_FOR_EACH_ENGINE(TaskCodesTest);

}  // namespace
}  // namespace spmorv::test
