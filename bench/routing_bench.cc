// Routing of one uplink message on a stand-in platform database filled from
// sim/seed/routing.seed, as a receive worker does it for every row. SQLite
// always; PostgreSQL when MORV_PG_HOST and MORV_PG_PORT name a server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "connection_strings.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "receive/uplink_routing.h"
#include "schema.h"
#include "seed_file.h"
#include "seeder.h"

namespace spmorv {
namespace {

std::string ReadSample() {
  std::ifstream in(SPMORV_SOURCE_DIR "/sim/seed/routing.seed", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A platform database filled with the sample set, removed at the end.
class SampleDatabase {
 public:
  explicit SampleDatabase(bool postgres) {
    setenv("ODBCSYSINI", SPMORV_SOURCE_DIR "/sim/odbc", 0);
    const char* host = std::getenv("MORV_PG_HOST");
    const char* port = std::getenv("MORV_PG_PORT");
    if (postgres) {
      if (host == nullptr || port == nullptr) return;
      const char* user = std::getenv("MORV_PG_USER");
      user_ = user != nullptr ? user : "postgres";
      host_ = host;
      port_ = std::atoi(port);
      name_ = "morv_routing_bench_" + std::to_string(getpid());
      TDbConnection admin(sim::PostgresConnectionString(host_, port_, "postgres", user_));
      admin.ExecDirect("drop database if exists " + name_);
      admin.ExecDirect("create database " + name_);
      conn_ = std::make_unique<TDbConnection>(
          sim::PostgresConnectionString(host_, port_, name_, user_));
    } else {
      char dir[] = "/tmp/morv-routing-bench-XXXXXX";
      if (mkdtemp(dir) == nullptr) return;
      dir_ = dir;
      conn_ = std::make_unique<TDbConnection>(sim::SqliteConnectionString(dir_ + "/platform.db"));
    }
    conn_->Open();
    sim::InstallSchema(*conn_, sim::StandIn::kPlatform);
    TDbConnection no_gateway;  // the sample fills only the platform
    sim::LoadSeed(sim::ParseSeedFile(ReadSample(), RealClock().Now()), *conn_, no_gateway);
  }

  ~SampleDatabase() {
    conn_.reset();
    if (!name_.empty()) {
      TDbConnection admin(sim::PostgresConnectionString(host_, port_, "postgres", user_));
      admin.ExecDirect("drop database if exists " + name_ + " with (force)");
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  TDbConnection* connection() { return conn_.get(); }

 private:
  std::unique_ptr<TDbConnection> conn_;
  std::string dir_, host_, user_, name_;
  int port_ = 0;
};

void BM_RouteUplink(benchmark::State& state, bool postgres, const char* mobile,
                    const char8_t* text) {
  SampleDatabase db(postgres);
  if (db.connection() == nullptr) {
    state.SkipWithError("no PostgreSQL server given (MORV_PG_HOST, MORV_PG_PORT)");
    return;
  }
  const std::string gbk = Gbk(text);
  for (auto _ : state) benchmark::DoNotOptimize(RouteUplink(*db.connection(), mobile, gbk));
  state.SetItemsProcessed(state.iterations());
}

// A task code and a password; a glued literal dummy code; an identity
// number that only the pattern list resolves; a message inside the hall.
BENCHMARK_CAPTURE(BM_RouteUplink, sqlite_password, false, "13700137000", u8"CX 123456 600000");
BENCHMARK_CAPTURE(BM_RouteUplink, sqlite_glued_dummy, false, "13700137000", u8"余额100");
BENCHMARK_CAPTURE(BM_RouteUplink, sqlite_pattern, false, "13700137000", u8"11010519491231002X");
BENCHMARK_CAPTURE(BM_RouteUplink, sqlite_hall, false, "13900139001", u8"2 1234567890 123456");
BENCHMARK_CAPTURE(BM_RouteUplink, postgres_password, true, "13700137000", u8"CX 123456 600000");
BENCHMARK_CAPTURE(BM_RouteUplink, postgres_glued_dummy, true, "13700137000", u8"余额100");
BENCHMARK_CAPTURE(BM_RouteUplink, postgres_pattern, true, "13700137000", u8"11010519491231002X");
BENCHMARK_CAPTURE(BM_RouteUplink, postgres_hall, true, "13900139001", u8"2 1234567890 123456");

}  // namespace
}  // namespace spmorv
