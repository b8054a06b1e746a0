// Lost connections of a real PostgreSQL server: a session ended by the
// administrator, a server stopped and started again, and a server that
// takes connections and closes them at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/connection_recovery.h"
#include "common/db_error_type.h"
#include "common/service_log.h"
#include "connection_strings.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "support/log_lines.h"
#include "support/loopback_listener.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv::test {
namespace {

ConnectionTestTexts Texts() {
  return {"test failed: ", "lost, reopening", "reopened", "reopening failed: ", 0};
}

std::vector<std::string> TextsOf(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  for (const LogLine& l : lines) {
    std::string head = l.second.substr(0, l.second.find(':'));
    texts.push_back((l.first == kLogColorError ? "E " : "I ") + head);
  }
  return texts;
}

class LostConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = SharedPostgres(&why);
    if (!server_) {
      if (PostgresRequired()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    dbs_ = std::make_unique<TestDatabases>(Engine::kPostgres, &*server_);
    conn_ = std::make_unique<TDbConnection>(dbs_->platform());
    conn_->Open();
  }

  std::optional<PostgresServer> server_;
  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TDbConnection> conn_;
  kit::HostKit kit_{kit::HostOptions{}};
};

TEST_F(LostConnectionTest, AnEndedSessionIsRecognisedAndTheRecipeRestoresIt) {
  int old_pid = BackendPid(*conn_);
  TerminateBackend(*server_, old_pid);
  TDbQuery q(*conn_);
  q.SetSql("select c_value from tsms_parameter");
  try {
    q.Open();
    FAIL() << "the ended session still answered";
  } catch (const DbError& e) {
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  // Later statements fail too, also recognised.
  try {
    q.Open();
    FAIL() << "the ended session still answered";
  } catch (const DbError& e) {
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }

  TDbQuery test(*conn_);
  EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *conn_, test, [&] { return dbs_->platform(); },
                                       Texts()));
  EXPECT_EQ(TextsOf(TakeScreen(kit_)),
            (std::vector<std::string>{"E test failed", "I lost, reopening", "I reopened"}));
  // The caller's next statement runs on the new session.
  q.Open();
  EXPECT_NE(BackendPid(*conn_), old_pid);
  EXPECT_EQ(conn_->ConnectionString(), dbs_->platform());
}

// The connection string of `real` with its port replaced.
std::string OnPort(const std::string& real, int port) {
  const size_t at = real.find("Port=");
  return real.substr(0, at) + "Port=" + std::to_string(port) + real.substr(real.find(';', at));
}

// Each failed test costs one connect, the statements between tests none,
// and the test that finds the connection working again says so. A send
// worker reports a failed reconnection; a receive worker has no text for
// it and reports the failed test.
TEST_F(LostConnectionTest, EachFailedTestConnectsOnceAndTheReturnIsReported) {
  LoopbackListener refusing;
  const std::string to_refusing = OnPort(server_->ConnectionString("postgres"), refusing.port());
  for (bool send_texts : {true, false}) {
    SCOPED_TRACE(send_texts ? "send worker" : "receive worker");
    ConnectionTestTexts texts = Texts();
    if (!send_texts) texts.reconnect_failed.clear();
    const std::string retry_line = send_texts ? "E reopening failed" : "E test failed";
    bool server_back = false;
    auto source = [&] { return server_back ? dbs_->platform() : to_refusing; };
    conn_->SetLoginTimeout(5);
    conn_->Open();
    TerminateBackend(*server_, BackendPid(*conn_));
    const int before = refusing.accepted();

    TDbQuery test(*conn_);
    EXPECT_FALSE(TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts));
    EXPECT_EQ(refusing.accepted(), before + 1);
    std::vector<std::string> expected{"E test failed", "I lost, reopening"};
    if (send_texts) expected.push_back("E reopening failed");
    EXPECT_EQ(TextsOf(TakeScreen(kit_)), expected);
    EXPECT_TRUE(conn_->IsClosedAsLost());

    // The caller's statements fail at once, as a lost connection, and
    // connect nowhere.
    TDbQuery q(*conn_);
    q.SetSql("select 1 from dual");
    for (int i = 0; i < 3; ++i) {
      try {
        q.Open();
        FAIL() << "a closed connection answered";
      } catch (const DbError& e) {
        EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
      }
    }
    EXPECT_EQ(refusing.accepted(), before + 1);

    EXPECT_FALSE(TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts));
    EXPECT_EQ(refusing.accepted(), before + 2);
    auto retry = TakeScreen(kit_);
    EXPECT_EQ(TextsOf(retry), std::vector<std::string>{retry_line});
    ASSERT_FALSE(retry.empty());
    EXPECT_NE(retry[0].second.find("08001"), std::string::npos) << retry[0].second;

    server_back = true;
    EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts));
    EXPECT_EQ(TextsOf(TakeScreen(kit_)), std::vector<std::string>{"I reopened"});
    EXPECT_EQ(refusing.accepted(), before + 2);
    EXPECT_FALSE(conn_->IsClosedAsLost());
    q.Open();
    EXPECT_EQ(q.AsString(0), "1");
    // Working again: the next test is silent.
    EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts));
    EXPECT_TRUE(TakeScreen(kit_).empty());
  }
}

// A reconnection refused at once (a server still starting) is tried again
// after the quick pause, on both ways in: the lost session and the
// connection left closed. One refused after a silence as long as a
// server's start-up is not tried again: the test keeps to one connect.
TEST_F(LostConnectionTest, AQuickRefusalIsTriedAgainAfterTheQuickPauseASlowOneIsNot) {
  struct Case {
    const char* name;
    int hold_ms;
    int refusals;  // connects the listener gets before the server is back
    std::vector<std::string> first, second;  // the log of the two tests
    int64_t slept_ms;
  };
  const std::vector<Case> cases = {
      {"refused once", 0, 1, {"E test failed", "I lost, reopening", "I reopened"}, {}, 2000},
      {"refused three times", 0, 3,
       {"E test failed", "I lost, reopening", "E reopening failed"}, {"I reopened"}, 4000},
      {"refused slowly", 1500, 1,
       {"E test failed", "I lost, reopening", "E reopening failed"}, {"I reopened"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener refusing(c.hold_ms);
    const std::string to_refusing = OnPort(server_->ConnectionString("postgres"), refusing.port());
    int calls = 0;
    auto source = [&] { return ++calls <= c.refusals ? to_refusing : dbs_->platform(); };
    ConnectionTestTexts texts = Texts();
    texts.quick_retry_ms = 2000;
    VirtualClock clock;
    ScopedClock scoped(&clock);
    conn_->SetLoginTimeout(5);
    conn_->Open();
    TerminateBackend(*server_, BackendPid(*conn_));

    TDbQuery test(*conn_);
    const bool first = TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts);
    EXPECT_EQ(first, c.second.empty());
    EXPECT_EQ(TextsOf(TakeScreen(kit_)), c.first);
    if (!first) {
      EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *conn_, test, source, texts));
      EXPECT_EQ(TextsOf(TakeScreen(kit_)), c.second);
    }
    EXPECT_EQ(refusing.accepted(), c.refusals);
    EXPECT_EQ(clock.TotalSleptMs(), c.slept_ms);
    TDbQuery q(*conn_);
    q.SetSql("select 1 from dual");
    q.Open();
    EXPECT_EQ(q.AsString(0), "1");
  }
}

TEST_F(LostConnectionTest, TheRecipeRecoversASessionEndedBeforeTheTest) {
  TerminateBackend(*server_, BackendPid(*conn_));
  TDbQuery test(*conn_);
  EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), *conn_, test, [&] { return dbs_->platform(); },
                                       Texts()));
  auto screen = TakeScreen(kit_);
  ASSERT_EQ(screen.size(), 3u);
  EXPECT_NE(screen[0].second.find("57P01"), std::string::npos) << screen[0].second;
}

// A server of the test's own, so that stopping it disturbs no other test.
class StoppedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPMORV_REQUIRE_POSTGRES();
    server_ = std::make_unique<PrivateServer>();
    connection_string_ = server_->server().ConnectionString("postgres");
    TDbConnection setup(connection_string_);
    setup.ExecDirect("create table dual (dummy varchar(1))");
    setup.ExecDirect("insert into dual values ('X')");
  }

  std::unique_ptr<PrivateServer> server_;
  std::string connection_string_;
  kit::HostKit kit_{kit::HostOptions{}};
};

TEST_F(StoppedServerTest, RecoveryFailsWhileTheServerIsDownAndSucceedsOnceItIsBack) {
  TDbConnection conn(connection_string_);
  conn.SetLoginTimeout(5);
  conn.Open();
  TDbQuery test(conn);
  auto source = [&] { return connection_string_; };

  server_->Stop();
  EXPECT_FALSE(TestAndRecoverConnection(kit_.Log(), conn, test, source, Texts()));
  EXPECT_EQ(TextsOf(TakeScreen(kit_)),
            (std::vector<std::string>{"E test failed", "I lost, reopening", "E reopening failed"}));
  EXPECT_FALSE(conn.IsOpen());

  // The caller's next use fails again, as a lost connection.
  TDbQuery q(conn);
  q.SetSql("select 1 from dual");
  try {
    q.Open();
    FAIL() << "a stopped server answered";
  } catch (const DbError& e) {
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
    EXPECT_EQ(e.sqlstate(), "08003");  // failed at once, no connect
  }

  server_->Start();
  EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), conn, test, source, Texts()));
  EXPECT_EQ(TextsOf(TakeScreen(kit_)), std::vector<std::string>{"I reopened"});
  EXPECT_TRUE(conn.IsOpen());
  q.Open();
  EXPECT_EQ(q.AsString(0), "1");
}

}  // namespace
}  // namespace spmorv::test
