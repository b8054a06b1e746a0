#include "receive/hall_navigation.h"

#include <gtest/gtest.h>

#include <string>

#include "routing_fixture.h"

namespace spmorv::test {
namespace {

constexpr char kAtTop[] = "13900139000";
constexpr char kAtNode3[] = "13900139001";
constexpr char kAtFreeChild[] = "13900139005";

class HallNavigationTest : public RoutingTest {
 protected:
  struct Answer {
    bool inside;
    std::string content, hall_type;
  };
  Answer Navigate(const std::string& mobile, const std::string& text) {
    Answer a{false, text, "-1"};
    a.inside = GetHallTask(*platform_, mobile, a.content, a.hall_type);
    return a;
  }
};

TEST_P(HallNavigationTest, CutsCodesOnlyWhenTheHallAllowsIt) {
  SeedSample();
  Answer a = Navigate(kAtNode3, "1abc xyz");
  EXPECT_TRUE(a.inside);
  EXPECT_EQ(a.content, "1 ABC xyz");  // the child 1, not the sibling 1
  EXPECT_EQ(a.hall_type, "3");

  Exec(*platform_, "update tsms_task set c_cutdistinguish = '0' where l_smsid = 6");
  a = Navigate(kAtNode3, "1abc xyz");
  EXPECT_EQ(a.content, "1abc xyz");
  EXPECT_EQ(a.hall_type, "-2");
  a = Navigate(kAtFreeChild, "1abc xyz");
  EXPECT_EQ(a.content, "2 1abc xyz");
  EXPECT_EQ(a.hall_type, "2");
  a = Navigate(kAtTop, "hello world");
  EXPECT_EQ(a.content, "hello world");
  EXPECT_EQ(a.hall_type, "-2");
}

TEST_P(HallNavigationTest, WhoIsInsideAHall) {
  SeedSample();
  Seed(R"(
[tsms_hall_actionstate]
l_hallid | l_curnode | d_alivetime | c_commexit | c_mobile
6        | 6         | @now+86400  | 0          | " 13900139009 "
)");
  EXPECT_TRUE(Navigate("8613900139009", "x").inside);  // stored with blanks
  EXPECT_FALSE(Navigate("13900139003", "x").inside);   // alive time passed
  EXPECT_FALSE(Navigate("13900139004", "x").inside);   // left the hall
  EXPECT_FALSE(Navigate(kAtTop, "").inside);           // no word at all

  // A free-input node that no longer exists: its children and the hall's
  // codes still count, but it takes no input.
  Exec(*platform_, "delete from tsms_hallnode where l_serial = 632");
  Answer a = Navigate(kAtFreeChild, "tc");
  EXPECT_EQ(a.hall_type, "0");
  a = Navigate(kAtFreeChild, "hello");
  EXPECT_EQ(a.content, "hello");
  EXPECT_EQ(a.hall_type, "-2");

  // A failing candidate list: inside, nothing resolved.
  Exec(*platform_, "drop table tsms_hallnode");
  a = Navigate(kAtTop, "1");
  EXPECT_TRUE(a.inside);
  EXPECT_EQ(a.content, "1");
  EXPECT_EQ(a.hall_type, "-1");
}

SPMORV_FOR_EACH_ENGINE(HallNavigationTest);

}  // namespace
}  // namespace spmorv::test
