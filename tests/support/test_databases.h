// Real databases for tests: fresh stand-in platform and gateway databases
// per test, on PostgreSQL and on SQLite, and a PostgreSQL server of a
// test's own that it may stop and start.
//
// The shared PostgreSQL server is named by MORV_PG_HOST, MORV_PG_PORT and
// MORV_PG_USER (./morv test starts one and sets them). Without them the
// PostgreSQL cases skip, unless MORV_PG_REQUIRED=1, which makes them fail.
// Every test process uses the project's own ODBC driver configuration
// (sim/odbc) unless ODBCSYSINI names another.
#ifndef SPMORV_TESTS_SUPPORT_TEST_DATABASES_H_
#define SPMORV_TESTS_SUPPORT_TEST_DATABASES_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/db_connection.h"
#include "support/temp_dir.h"

namespace spmorv::test {

enum class Engine { kPostgres, kSqlite };
std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

struct PostgresServer {
  std::string host;
  int port = 0;
  std::string user;
  std::string ConnectionString(const std::string& database) const;
};

// The shared server, or nothing (with the reason) when it is not given.
std::optional<PostgresServer> SharedPostgres(std::string* why);
bool PostgresRequired();

// For tests that use a server of their own: skips the current test while no
// shared server is given either, or fails it when MORV_PG_REQUIRED=1.
#define SPMORV_REQUIRE_POSTGRES()                                     \
  do {                                                                \
    std::string why_;                                                 \
    if (!::spmorv::test::SharedPostgres(&why_)) {                     \
      if (::spmorv::test::PostgresRequired()) FAIL() << why_;         \
      GTEST_SKIP() << why_;                                           \
    }                                                                 \
  } while (false)

// A fresh platform and a fresh gateway database, removed again at the end.
// Raises std::runtime_error or DbError when they cannot be made.
class TestDatabases {
 public:
  TestDatabases(Engine engine, const PostgresServer* server);
  ~TestDatabases();
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;

  Engine engine() const { return engine_; }
  const std::string& platform() const { return platform_; }
  const std::string& gateway() const { return gateway_; }

 private:
  Engine engine_;
  std::optional<PostgresServer> server_;
  std::unique_ptr<TempDir> dir_;
  std::string platform_db_, gateway_db_;  // PostgreSQL database names
  std::string platform_, gateway_;        // connection strings
};

// A test body that runs once per engine (TEST_P), with fresh databases and
// an open connection to each.
class DatabaseTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Engine engine() const { return GetParam(); }
  bool IsPostgres() const { return GetParam() == Engine::kPostgres; }
  // Runs `sql` (no result) on a connection.
  static void Exec(TDbConnection& conn, const std::string& sql);
  // The first column of the first row of `sql`, as text.
  static std::string Scalar(TDbConnection& conn, const std::string& sql);

  std::optional<PostgresServer> server_;
  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TDbConnection> platform_;
  std::unique_ptr<TDbConnection> gateway_;
};

#define SPMORV_FOR_EACH_ENGINE(Suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                 \
                           ::testing::Values(::spmorv::test::Engine::kPostgres,            \
                                             ::spmorv::test::Engine::kSqlite),             \
                           ::spmorv::test::EngineName)

// A PostgreSQL server of one test's own (sim/pgcluster.sh), for tests that
// stop and start it. Removed with all its data at the end.
class PrivateServer {
 public:
  PrivateServer();  // creates and starts it; raises std::runtime_error
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // A streaming standby of the running `primary` (pg_basebackup -R), on a
  // port of its own, streaming when this returns; `synchronous`: the
  // primary's commits wait until the standby has them.
  static std::unique_ptr<PrivateServer> StandbyOf(const PrivateServer& primary, bool synchronous);

  void Stop();
  void Start();    // on the same port
  void Crash();    // an immediate stop, as when the server dies
  void Promote();  // a standby becomes a primary
  PostgresServer server() const { return {"127.0.0.1", port_, "postgres"}; }
  int port() const { return port_; }
  std::string DataDir() const { return dir_ + "/data"; }

 private:
  struct Standby {};
  PrivateServer(Standby, const PrivateServer& primary, bool synchronous);
  std::string Run(const std::string& command) const;
  std::string RunScript(const std::string& arguments) const;

  std::string dir_;
  int port_ = 0;
};

// The stand-in connection string `cs` (PostgreSQL) with both servers on
// 127.0.0.1 named in libpq's host list, asking for the one that takes
// writes. Only libpq's own options name them: psqlODBC's Port keeps no
// more than 9 characters, and Server or Port beside a pqopt host or port
// is refused.
std::string BothServersConnectionString(const std::string& cs, int first_port, int second_port);

// Ends the session of backend `pid` on `server`, as an administrator does.
void TerminateBackend(const PostgresServer& server, int pid);
// The backend process id of the session of `conn` (PostgreSQL).
int BackendPid(TDbConnection& conn);

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_TEST_DATABASES_H_
