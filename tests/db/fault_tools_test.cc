// The tools that make silent faults: the black hole on a loopback port
// and the stopped server. They must hit their own server only and leave
// nothing behind on any way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>

#include "db/db_error.h"
#include "db/db_query.h"
#include "support/loopback_firewall.h"
#include "support/server_pause.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

std::string NftTables() {
  FILE* pipe = popen("nft list tables inet 2>/dev/null", "r");
  std::string out;
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  if (pipe != nullptr) pclose(pipe);
  return out;
}

bool HasTable(const std::string& name) { return NftTables().find(name + "\n") != std::string::npos; }

// True when a fresh connection with a short login timeout gets through.
bool Connects(const PostgresServer& server) {
  TDbConnection conn(server.ConnectionString("postgres"));
  conn.SetLoginTimeout(2);
  try {
    conn.Open();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

// Runs a child that black-holes `port`, tells its table's name and ends
// as `end` says; returns the name and the child's wait status.
template <typename End>
std::pair<std::string, int> FirewallInChild(int port, End end) {
  int ends[2];
  if (pipe(ends) != 0) return {"", -1};
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    LoopbackFirewall firewall(port);
    firewall.Drop();
    const std::string& name = firewall.TableName();
    if (write(ends[1], name.data(), name.size()) < 0) _exit(1);
    close(ends[1]);
    end();
    _exit(0);  // no destructor, no exit handlers
  }
  close(ends[1]);
  char name[64] = {0};
  ssize_t n = read(ends[0], name, sizeof(name) - 1);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {n > 0 ? std::string(name, static_cast<size_t>(n)) : "", status};
}

class FaultToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPMORV_REQUIRE_FIREWALL();
    server_ = std::make_unique<PrivateServer>();
  }
  std::unique_ptr<PrivateServer> server_;
};

TEST_F(FaultToolsTest, ABlackHoleDropsItsPortOnlyAndIsGoneWhenLifted) {
  std::string table;
  {
    LoopbackFirewall firewall(server_->port());
    table = firewall.TableName();
    firewall.Drop();
    EXPECT_TRUE(HasTable(table));
    EXPECT_FALSE(Connects(server_->server()));
    std::string why;
    if (auto shared = SharedPostgres(&why)) {
      EXPECT_TRUE(Connects(*shared)) << "another port was touched";
    }
    firewall.Lift();
    EXPECT_FALSE(HasTable(table));
    EXPECT_TRUE(Connects(server_->server()));
    firewall.Drop();
  }  // the destructor lifts it
  EXPECT_FALSE(HasTable(table));
  EXPECT_TRUE(Connects(server_->server()));
}

TEST_F(FaultToolsTest, NoRuleOutlivesASignalOrAKilledProcess) {
  const int port = server_->port();
  // Ended by a signal: the handler removes the table before the process dies.
  auto [signalled, status] = FirewallInChild(port, [] { raise(SIGTERM); });
  ASSERT_FALSE(signalled.empty());
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(HasTable(signalled));
  // exit() runs the exit handlers.
  auto [exited, exit_status] = FirewallInChild(port, [] { std::exit(3); });
  ASSERT_FALSE(exited.empty());
  EXPECT_EQ(WEXITSTATUS(exit_status), 3);
  EXPECT_FALSE(HasTable(exited));

  // Ended without a chance (as by kill -9): the next firewall made removes it.
  auto [stale, stale_status] = FirewallInChild(port, [] {});
  ASSERT_FALSE(stale.empty());
  ASSERT_TRUE(HasTable(stale));
  LoopbackFirewall next(port);
  EXPECT_FALSE(HasTable(stale));
  EXPECT_TRUE(Connects(server_->server()));
}

TEST_F(FaultToolsTest, AStoppedServerIsFoundByDataFolderAndByPortAndResumes) {
  ServerPause by_port = ServerPause::OfPort(server_->port());
  ServerPause by_dir = ServerPause::OfDataDir(server_->DataDir());
  EXPECT_EQ(by_port.Postmaster(), by_dir.Postmaster());
  TDbConnection conn(server_->server().ConnectionString("postgres"));
  conn.Open();
  by_dir.Stop();
  EXPECT_FALSE(Connects(server_->server()));
  by_dir.Resume();
  TDbQuery q(conn);
  q.SetSql("select 1");
  q.Open();
  EXPECT_EQ(q.AsInt32(0), 1);

  // A process ended by a signal lets its stopped server go.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    ServerPause pause = ServerPause::OfDataDir(server_->DataDir());
    pause.Stop();
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Connects(server_->server()));
}

}  // namespace
}  // namespace spmorv::test
