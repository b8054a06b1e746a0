// Faults that do not announce themselves, on a PostgreSQL server of the
// test's own: a black hole on its port, its processes stopped, a restart
// behind the black hole; a statement past its time limit; a connect to a
// black-holed server beside one to a healthy server; a slow link.
//
// Each connection here sets short keepalive options of its own (which the
// layer must keep), so a dead link shows in seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "common/connection_recovery.h"
#include "common/db_error_type.h"
#include "db/connection_string.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/statement_timeout.h"
#include "kit/host_kit.h"
#include "support/delay_proxy.h"
#include "support/log_lines.h"
#include "support/loopback_firewall.h"
#include "support/server_pause.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

using std::chrono::seconds;

// Several times the 3 s the short options give, below the 20 s of the
// layer's own defaults and far below the kernel's quarter of an hour: a
// wait past it means the options were lost or nothing noticed.
constexpr seconds kNoticeBound{15};

constexpr char kShortKeepalive[] =
    "KeepaliveTime=1;KeepaliveInterval=1;pqopt={keepalives_count=2 tcp_user_timeout=3000};";

// Runs `sql` and gives its first field, or the error's text.
std::string FirstField(TDbConnection& conn, const std::string& sql) {
  try {
    TDbQuery q(conn);
    q.SetSql(sql);
    q.Open();
    return q.Eof() ? "" : q.AsString(0);
  } catch (const DbError& e) {
    return std::string("error: ") + e.what();
  }
}

std::future<std::string> RunAsync(TDbConnection& conn, std::string sql) {
  return std::async(std::launch::async, [&conn, sql] { return FirstField(conn, sql); });
}

std::string ErrorOf(std::future<std::string>& f) {
  std::string result = f.get();
  return result.rfind("error: ", 0) == 0 ? result.substr(7) : "no error: " + result;
}

ConnectionTestTexts Texts() { return {"test failed: ", "lost", "restored", "reopen failed: ", 0}; }

class SilentFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPMORV_REQUIRE_FIREWALL();
    server_ = std::make_unique<PrivateServer>();
    cs_ = server_->server().ConnectionString("postgres") + kShortKeepalive;
    TDbConnection setup(cs_);
    setup.ExecDirect("create table dual (dummy varchar(1))");
    setup.ExecDirect("insert into dual values ('X')");
  }

  // The recipe gets `conn` going again, with its lines.
  void ExpectRecovered(TDbConnection& conn) {
    TDbQuery test(conn);
    EXPECT_TRUE(TestAndRecoverConnection(kit_.Log(), conn, test, [this] { return cs_; }, Texts()));
    std::vector<LogLine> lines = TakeScreen(kit_);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().second, "restored");
    EXPECT_EQ(FirstField(conn, "select 7"), "7");
  }

  std::unique_ptr<PrivateServer> server_;
  std::string cs_;
  kit::HostKit kit_{kit::HostOptions{}};
};

TEST_F(SilentFaultsTest, ABlackHoleFailsAWaitingAndAnIdleConnectionAndBothRecover) {
  TDbConnection busy(cs_), idle(cs_);
  busy.Open();
  idle.Open();
  std::future<std::string> waiting, next;  // outlive the firewall: it lifts first
  LoopbackFirewall firewall(server_->port());
  waiting = RunAsync(busy, "select 1 from pg_sleep(8)");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the statement is on its way
  firewall.Drop();
  next = RunAsync(idle, "select 2");
  ASSERT_EQ(waiting.wait_for(kNoticeBound), std::future_status::ready)
      << "a statement waiting on a dead link was never failed";
  ASSERT_EQ(next.wait_for(kNoticeBound), std::future_status::ready)
      << "a statement on an idle connection over a dead link was never failed";
  const std::string waiting_error = ErrorOf(waiting), next_error = ErrorOf(next);
  EXPECT_TRUE(TDBErrorType::IsConnectionLost(waiting_error)) << waiting_error;
  EXPECT_TRUE(TDBErrorType::IsConnectionLost(next_error)) << next_error;

  firewall.Lift();
  ExpectRecovered(busy);
  ExpectRecovered(idle);
}

TEST_F(SilentFaultsTest, AStatementOnAStoppedServerReturnsWhenItResumes) {
  TDbConnection conn(cs_);
  conn.Open();
  std::future<std::string> result;  // outlives the pause: it resumes first
  ServerPause pause = ServerPause::OfDataDir(server_->DataDir());
  pause.Stop();
  result = RunAsync(conn, "select 41 + 1");
  // Its kernel answers: keepalive sees nothing and nothing can time out.
  EXPECT_EQ(result.wait_for(seconds(4)), std::future_status::timeout);
  pause.Resume();
  ASSERT_EQ(result.wait_for(kNoticeBound), std::future_status::ready);
  EXPECT_EQ(result.get(), "42");
}

TEST_F(SilentFaultsTest, AServerRestartedBehindABlackHoleIsReachedAgainAfterIt) {
  TDbConnection conn(cs_);
  conn.Open();
  const int old_pid = BackendPid(conn);
  LoopbackFirewall firewall(server_->port());
  firewall.Drop();
  server_->Stop();
  server_->Start();
  // A connect meanwhile ends at its login timeout, as a lost connection.
  TDbConnection other(cs_);
  other.SetLoginTimeout(2);
  try {
    other.Open();
    ADD_FAILURE() << "connected through the black hole";
  } catch (const DbError& e) {
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  firewall.Lift();
  const std::string error = FirstField(conn, "select 1");
  EXPECT_TRUE(TDBErrorType::IsConnectionLost(error)) << error;
  ExpectRecovered(conn);
  EXPECT_NE(BackendPid(conn), old_pid);
  other.Open();
}

TEST_F(SilentFaultsTest, AConnectToAHealthyServerDoesNotWaitForOneToABlackHole) {
  std::string why;
  std::optional<PostgresServer> healthy = SharedPostgres(&why);
  if (!healthy) GTEST_SKIP() << why;
  std::future<std::string> dead;  // outlives the firewall: it lifts first
  LoopbackFirewall firewall(server_->port());
  firewall.Drop();
  dead = std::async(std::launch::async, [this] {
    // The layer's own defaults: only the login timeout ends this connect.
    TDbConnection conn(server_->server().ConnectionString("postgres"));
    conn.SetLoginTimeout(20);
    try {
      conn.Open();
      return std::string("connected");
    } catch (const DbError& e) {
      return std::string(e.what());
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // inside its connect
  TDbConnection conn(healthy->ConnectionString("postgres"));
  conn.SetLoginTimeout(10);
  conn.Open();
  EXPECT_EQ(dead.wait_for(seconds(0)), std::future_status::timeout)
      << "the healthy connect finished only after the black-holed one: " << dead.get();
  EXPECT_EQ(FirstField(conn, "select 3"), "3");
}

// Statement limits and slow links need no firewall; they run on the
// shared server.
class SharedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = SharedPostgres(&why);
    if (!server_) {
      if (PostgresRequired()) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
  void TearDown() override { unsetenv(kStatementTimeoutVariable); }
  std::optional<PostgresServer> server_;
};

TEST_F(SharedServerTest, AStatementPastItsTimeLimitIsCancelledAsALostConnection) {
  setenv(kStatementTimeoutVariable, "1", 1);
  TDbConnection conn(server_->ConnectionString("postgres"));
  try {
    TDbQuery q(conn);
    q.SetSql("select pg_sleep(5)");
    q.Open();
    ADD_FAILURE() << "a statement ran past its time limit";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlstate(), "57014") << e.what();
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  // The session itself is fine: the next statement runs on it.
  EXPECT_EQ(FirstField(conn, "select 5"), "5");
}

TEST_F(SharedServerTest, ASlowLinkIsSlowButLosesNothingAndNothingTimesOut) {
  DelayProxy proxy(server_->port, 200);
  PostgresServer slow = *server_;
  slow.port = proxy.port();
  TestDatabases dbs(Engine::kPostgres, &*server_);
  TDbConnection conn(slow.ConnectionString(*ConnectionStringValue(dbs.gateway(), "Database")));
  conn.Open();  // the defaults: login timeout, keepalive, statement limit
  TDbQuery insert(conn);
  insert.SetPrepared(true);
  insert.SetSql("insert into tl_imt_sendlist(numcontentid, vc2mobile) values(?, ?)");
  for (int i = 1; i <= 10; ++i) {
    insert.Close();
    insert.ClearParams();
    insert.AddInt32(i);
    insert.AddString("1380000000" + std::to_string(i % 10));
    insert.ExecSql();
  }
  // A result larger than one chunk comes through whole.
  EXPECT_EQ(FirstField(conn, "select count(*) || ':' || sum(numcontentid) || ':' || "
                      "length(string_agg(repeat(vc2mobile, 2000), '')) from tl_imt_sendlist"),
            "10:55:220000");
  EXPECT_GT(proxy.Chunks(), 20);
}

}  // namespace
}  // namespace spmorv::test
