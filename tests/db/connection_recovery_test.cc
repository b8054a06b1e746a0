// The connection test with recovery, and the parameter lookup, on every
// engine. Lost connections of a live server: lost_connection_test.cc.
#include "common/connection_recovery.h"

#include <gtest/gtest.h>

#include "common/db_mgr.h"
#include "common/service_log.h"
#include "db/db_error.h"
#include "support/log_lines.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv::test {
namespace {

ConnectionTestTexts Texts() {
  return {"test failed: ", "lost, reopening", "reopened", "reopening failed: ", 0};
}

class ConnectionRecoveryTest : public DatabaseTest {
 protected:
  // GoogleTest builds a new fixture object for each test, so one test's log lines cannot upset the
  // exact line counts of another.
  kit::HostKit kit_{kit::HostOptions{}};
};

TEST_P(ConnectionRecoveryTest, AWorkingConnectionPassesSilently) {
  TDbQuery test(*platform_);
  EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *platform_, test,
                                       [&] { return dbs_->platform(); }, Texts()));
  EXPECT_TRUE(TakeScreen(kit_).empty());
}

TEST_P(ConnectionRecoveryTest, AnErrorThatIsNoLostConnectionLeavesTheConnectionAlone) {
  // Without this table the test statement fails with an ordinary SQL error while the session
  // itself stays up.
  Exec(*platform_, "drop table dual");
  // Kept for the comparison at the end: IsOpen() alone would also hold after a close and reopen,
  // an unchanged session id would not.
  uint64_t session = platform_->SessionId();
  TDbQuery test(*platform_);
  bool asked_for_string = false;
  VirtualClock clock;
  // Declared after the clock it points to, so it is destroyed first.
  ScopedClock use_clock(&clock);
  ConnectionTestTexts texts = Texts();
  texts.pause_after_failed_test_ms = 2000;  // as the receive worker's gateway test
  EXPECT_FALSE(TestAndRecoverConnection(kit_.Log(), *platform_, test, [&] {
    asked_for_string = true;
    return dbs_->platform();
  }, texts));
  EXPECT_EQ(clock.TotalSleptMs(), 2000);
  auto screen = TakeScreen(kit_);
  // Must stop the test on a mismatch, because the checks below index screen[0].
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].first, kLogColorError);
  EXPECT_EQ(screen[0].second.rfind("test failed: ", 0), 0u) << screen[0].second;
  EXPECT_NE(screen[0].second.find("dual"), std::string::npos) << screen[0].second;
  // The source of the connection string is consulted only for reopening, so an uncalled lambda
  // shows that none was tried.
  EXPECT_FALSE(asked_for_string);
  EXPECT_TRUE(platform_->IsOpen());
  EXPECT_EQ(platform_->SessionId(), session);
}

TEST_P(ConnectionRecoveryTest, ParameterLookupTellsMissingFromEmpty) {
  Exec(*platform_, "insert into tsms_parameter (c_item, c_value) values ('SmsSignLen', ' 8 ')");
  Exec(*platform_, "insert into tsms_parameter (c_item, c_value) values ('Empty', '')");
  Exec(*platform_, "insert into tsms_parameter (c_item, c_value) values ('Null', null)");
  struct Case {
    const char* item;
    const char* expected;
  };
  // The default "0" stands in for a missing row only: a row holding '' or null gives "", and ' 8 '
  // keeps its spaces. The quote in "it's" must reach the database as data; pasted raw into the
  // statement it would cause an error instead of "0".
  for (const Case& c : {Case{"SmsSignLen", " 8 "}, Case{"Missing", "0"}, Case{"Empty", ""},
                        Case{"Null", ""}, Case{"it's", "0"}}) {
    std::string value = "unset";
    TDBMgr::GetParamValue(*platform_, c.item, "0", value);
    EXPECT_EQ(value, c.expected) << c.item;
  }
  Exec(*platform_, "drop table tsms_parameter");
  std::string value = "unset";
  // A failing lookup must throw rather than pass off the default as an answer, and it leaves the
  // caller's value as it was.
  EXPECT_THROW(TDBMgr::GetParamValue(*platform_, "SmsSignLen", "0", value), DbError);
  EXPECT_EQ(value, "unset");
}

SPMORV_FOR_EACH_ENGINE(ConnectionRecoveryTest);

}  // namespace
}  // namespace spmorv::test
