// Lost connections of a real PostgreSQL server: a session ended by the
// administrator, and a server stopped and started again.
#include <gtest/gtest.h>

#include "common/connection_recovery.h"
#include "common/db_error_type.h"
#include "common/service_log.h"
#include "connection_strings.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "support/log_lines.h"
#include "support/test_databases.h"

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
    std::string why;
    if (!SharedPostgres(&why)) {
      if (PostgresRequired()) FAIL() << why;
      GTEST_SKIP() << why;
    }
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
    EXPECT_EQ(e.sqlstate(), "08001");
  }

  server_->Start();
  EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), conn, test, source, Texts()));
  EXPECT_TRUE(conn.IsOpen());
  q.Open();
  EXPECT_EQ(q.AsString(0), "1");
}

}  // namespace
}  // namespace spmorv::test
