/*
 * Gives each test its own platform and gateway databases, and runs private PostgreSQL servers
 * through a script. On SQLite the two are files in a temporary folder with the schema installed
 * directly. On PostgreSQL they are copies of template databases, built under an advisory lock and
 * named after a hash of the schema, so a changed schema gets new templates. DatabaseTest opens its
 * connections once the databases exist and closes them before the databases go.
 */
#include "support/test_databases.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "connection_strings.h"
#include "db/connection_string.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "schema.h"

namespace spmorv::test {

namespace {

void UseProjectDriverConfig() {
  static std::once_flag once;
  // The last argument, 0, keeps an ODBCSYSINI that is already set. The ODBC driver manager reads
  // the variable from the environment, so this must run before the first connection.
  std::call_once(once, [] { setenv("ODBCSYSINI", SPMORV_SOURCE_DIR "/sim/odbc", 0); });
}

// An empty variable counts as unset.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// FNV-1a of the schema scripts: a template database is made once per
// version of them.
std::string SchemaVersion(sim::StandIn which) {
  uint64_t h = 1469598103934665603ull;
  for (char c : sim::SchemaScript(which, DbEngine::kPostgres)) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string TemplateName(sim::StandIn which) {
  return std::string("morv_tpl_") + sim::StandInName(which) + "_" + SchemaVersion(which);
}

bool DatabaseExists(TDbConnection& admin, const std::string& name) {
  TDbQuery q(admin);
  q.SetSql("select 1 from pg_database where datname = ?");
  q.AddString(name);
  q.Open();
  return !q.Eof();
}

// Makes the template databases once per server and schema version; other
// test processes wait on the advisory lock meanwhile.
void EnsureTemplates(TDbConnection& admin, const PostgresServer& server) {
  // The lock belongs to the session, so it holds across the separate statements below and the
  // server frees it if the connection drops. Advisory locks are per database: processes wait for
  // each other only because they all connect to "postgres" for this.
  admin.ExecDirect("select pg_advisory_lock(72620017)");
  try {
    for (sim::StandIn which : {sim::StandIn::kPlatform, sim::StandIn::kGateway}) {
      std::string name = TemplateName(which);
      if (DatabaseExists(admin, name)) continue;
      // Built under a side name and renamed last, so the final name appears only once the schema
      // is complete. A build cut short leaves just the _new database, which the next attempt drops
      // first.
      std::string building = name + "_new";
      admin.ExecDirect("drop database if exists " + building);
      admin.ExecDirect("create database " + building);
      {
        // The block closes this connection before the rename, which PostgreSQL refuses while a
        // session is open on the database.
        TDbConnection conn(server.ConnectionString(building));
        sim::InstallSchema(conn, which);
      }
      admin.ExecDirect("alter database " + building + " rename to " + name);
    }
  } catch (...) {
    admin.ExecDirect("select pg_advisory_unlock(72620017)");
    throw;
  }
  admin.ExecDirect("select pg_advisory_unlock(72620017)");
}

std::atomic<int> g_database_counter{0};

}  // namespace

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kPostgres ? "Postgres" : "Sqlite";
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
  return sim::PostgresConnectionString(host, port, database, user);
}

// Host and port must both be set, while the user falls back to postgres. `why` may be null, and is
// written only when nothing is returned.
std::optional<PostgresServer> SharedPostgres(std::string* why) {
  UseProjectDriverConfig();
  const char* host = Env("MORV_PG_HOST");
  const char* port = Env("MORV_PG_PORT");
  if (host == nullptr || port == nullptr) {
    if (why != nullptr) {
      *why = "no PostgreSQL server given: set MORV_PG_HOST, MORV_PG_PORT and MORV_PG_USER "
             "(./morv test starts one)";
    }
    return std::nullopt;
  }
  const char* user = Env("MORV_PG_USER");
  return PostgresServer{host, std::atoi(port), user != nullptr ? user : "postgres"};
}

bool PostgresRequired() {
  const char* v = Env("MORV_PG_REQUIRED");
  return v != nullptr && std::string(v) == "1";
}

TestDatabases::TestDatabases(Engine engine, const PostgresServer* server) : engine_(engine) {
  UseProjectDriverConfig();
  if (engine == Engine::kSqlite) {
    dir_ = std::make_unique<TempDir>();
    platform_ = sim::SqliteConnectionString(dir_->File("platform.db"));
    gateway_ = sim::SqliteConnectionString(dir_->File("gateway.db"));
    TDbConnection platform(platform_), gateway(gateway_);
    sim::InstallSchema(platform, sim::StandIn::kPlatform);
    sim::InstallSchema(gateway, sim::StandIn::kGateway);
    return;
  }
  if (server == nullptr) throw std::runtime_error("no PostgreSQL server");
  server_ = *server;
  TDbConnection admin(server->ConnectionString("postgres"));
  EnsureTemplates(admin, *server);
  // The process id keeps test processes apart and the counter the objects within one: the first in
  // process 4321 gets morv_t4321_0_platform and morv_t4321_0_gateway.
  std::string stem = "morv_t" + std::to_string(getpid()) + "_" +
                     std::to_string(g_database_counter.fetch_add(1));
  platform_db_ = stem + "_platform";
  gateway_db_ = stem + "_gateway";
  // Copying a template spares each test the schema script. PostgreSQL refuses to copy a database
  // that has other sessions on it, so no code may keep a connection to a template open.
  admin.ExecDirect("create database " + platform_db_ + " template " +
                   TemplateName(sim::StandIn::kPlatform));
  admin.ExecDirect("create database " + gateway_db_ + " template " +
                   TemplateName(sim::StandIn::kGateway));
  platform_ = server->ConnectionString(platform_db_);
  gateway_ = server->ConnectionString(gateway_db_);
}

TestDatabases::~TestDatabases() {
  // server_ is set only on the PostgreSQL path; the SQLite files go with dir_.
  if (!server_) return;
  try {
    TDbConnection admin(server_->ConnectionString("postgres"));
    // An open session would block the drop; force ends those a test has left behind.
    admin.ExecDirect("drop database if exists " + platform_db_ + " with (force)");
    admin.ExecDirect("drop database if exists " + gateway_db_ + " with (force)");
  } catch (const DbError&) {
    // A stopped server keeps them; its cluster is temporary anyway.
  }
}

void DatabaseTest::SetUp() {
  if (IsPostgres()) {
    std::string why;
    server_ = SharedPostgres(&why);
    if (!server_) {
      // FAIL and GTEST_SKIP both return from SetUp, so no database is made. TearDown still runs
      // and then resets null pointers.
      if (PostgresRequired()) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
  dbs_ = std::make_unique<TestDatabases>(engine(), server_ ? &*server_ : nullptr);
  platform_ = std::make_unique<TDbConnection>(dbs_->platform());
  gateway_ = std::make_unique<TDbConnection>(dbs_->gateway());
  platform_->Open();
  gateway_->Open();
}

void DatabaseTest::TearDown() {
  platform_.reset();
  gateway_.reset();
  dbs_.reset();
}

void DatabaseTest::Exec(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.ExecSql();
}

std::string DatabaseTest::Scalar(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  // Raises on an empty result, so that a query matching nothing cannot pass for an empty value.
  if (q.Eof()) throw std::runtime_error("no row: " + sql);
  return q.AsString(0);
}

PrivateServer::PrivateServer() {
  UseProjectDriverConfig();
  char pattern[] = "/tmp/morv-pg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // The start command prints the port. RunScript mixes error output into the same text, so a
  // message ahead of the number makes atoi give 0, which counts as not started.
  port_ = std::atoi(Run("start").c_str());
  if (port_ <= 0) throw std::runtime_error("the private PostgreSQL server did not start");
}

PrivateServer::PrivateServer(Standby, const PrivateServer& primary, bool synchronous) {
  UseProjectDriverConfig();
  char pattern[] = "/tmp/morv-pg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // The script makes the folder itself, for the server's user.
  rmdir(dir_.c_str());
  try {
    port_ = std::atoi(RunScript("standby '" + primary.dir_ + "' '" + dir_ + "'" +
                                (synchronous ? " sync" : "")).c_str());
    if (port_ <= 0) throw std::runtime_error("the standby did not start");
  } catch (...) {
    // No destructor runs for a constructor that throws, so what the script has made is removed
    // here. An error from the removal is swallowed to let the first one go on to the caller.
    try {
      Run("remove");
    } catch (const std::exception&) {
    }
    throw;
  }
}

std::unique_ptr<PrivateServer> PrivateServer::StandbyOf(const PrivateServer& primary,
                                                        bool synchronous) {
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<PrivateServer>(new PrivateServer(Standby{}, primary, synchronous));
}

PrivateServer::~PrivateServer() {
  try {
    // An exception leaving a destructor would end the test process, so a failed removal is
    // ignored.
    Run("remove");
  } catch (const std::exception&) {
  }
}

// Ports pair with hosts by position: 5433 and 5434 give "port=5433,5434". libpq tries them in that
// order and passes over a server that takes no writes. A key absent from `cs` becomes an empty
// value.
std::string BothServersConnectionString(const std::string& cs, int first_port, int second_port) {
  return "DRIVER={PostgreSQL ANSI};Database=" + ConnectionStringValue(cs, "Database").value_or("") +
         ";UID=" + ConnectionStringValue(cs, "UID").value_or("") +
         ";pqopt={host=127.0.0.1,127.0.0.1 port=" + std::to_string(first_port) + "," +
         std::to_string(second_port) + " target_session_attrs=read-write};";
}

void PrivateServer::Stop() { Run("stop"); }
void PrivateServer::Start() { Run("start"); }
void PrivateServer::Crash() { Run("crash"); }
void PrivateServer::Promote() { Run("promote"); }

std::string PrivateServer::Run(const std::string& command) const {
  return RunScript(command + " '" + dir_ + "'");
}

std::string PrivateServer::RunScript(const std::string& arguments) const {
  // Only the first word, such as "stop", goes into the error message; without a blank, substr
  // takes the whole text.
  const std::string command = arguments.substr(0, arguments.find(' '));
  std::string line = std::string(SPMORV_SOURCE_DIR "/sim/pgcluster.sh ") + arguments + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + line);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  // pclose returns a wait status, not an exit code: 0 means the script exited with 0, and a signal
  // or a failed wait counts as failure too.
  int status = pclose(pipe);
  if (status != 0) throw std::runtime_error("pgcluster.sh " + command + " failed: " + output);
  return output;
}

void TerminateBackend(const PostgresServer& server, int pid) {
  TDbConnection admin(server.ConnectionString("postgres"));
  TDbQuery q(admin);
  q.SetSql("select pg_terminate_backend(?)");
  q.AddInt32(pid);
  // The select is run for its effect; the true or false it returns is not looked at.
  q.Open();
}

// Must be asked on the very connection whose session is meant, since each session has a backend of
// its own. The result is what TerminateBackend takes.
int BackendPid(TDbConnection& conn) {
  TDbQuery q(conn);
  q.SetSql("select pg_backend_pid()");
  q.Open();
  return q.AsInt32(0);
}

}  // namespace spmorv::test
