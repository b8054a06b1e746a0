// The plug-in as the host drives it, on stand-in databases in SQLite files
// of a fresh folder that also holds MORV.ini with one channel, and a host
// kit pointed at them, on the real clock. For the tests that run the same
// on Linux and in the Windows test host.
#ifndef SPMORV_TESTS_SPMORV_PLUGIN_ON_SQLITE_H_
#define SPMORV_TESTS_SPMORV_PLUGIN_ON_SQLITE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/morv_config.h"
#include "connection_strings.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "schema.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "support/driver_paths.h"
#endif

namespace spmorv::test {

class PluginOnSqlite : public ::testing::Test {
 protected:
  // The channel's and the host's settings of a test, changed before MORV.ini
  // is written and the host kit built.
  virtual void Configure(TSPMORVItem* /*channel*/, kit::HostOptions* /*host*/) {}

  void SetUp() override {
    platform_cs_ = sim::SqliteConnectionString(DriverPath(home_.File("platform.db")));
    gateway_cs_ = sim::SqliteConnectionString(DriverPath(home_.File("gateway.db")));
    platform_ = std::make_unique<TDbConnection>(platform_cs_);
    gateway_ = std::make_unique<TDbConnection>(gateway_cs_);
    platform_->Open();
    gateway_->Open();
    sim::InstallSchema(*platform_, sim::StandIn::kPlatform);
    sim::InstallSchema(*gateway_, sim::StandIn::kGateway);

    TSPMORVConfig config(home_.File("MORV.ini"));
    TSPMORVItem* c = config.List().Add();
    c->PipeNO = 7;
    c->PipeName = "sqlite";
    c->ConnStr = gateway_cs_;
    c->UseSend = c->UseReceive = true;
    c->SendThreadCnt = 1;
    c->SendMobile = c->SendUnicome = c->SendTelecom = true;
    c->FetchCnt = 500;
    c->FetchSep = 5;
    c->ProductID = 401;
    c->SourceNum = "10657";
    c->SendType = 1;
    c->UpSMSSeq.store(0);
    kit::HostOptions o;
    o.platform_connection = platform_cs_;
    o.user_name = "operator";
    o.log_dir = home_.File("log");
    Configure(c, &o);
    config.Save();
    kit_ = std::make_unique<kit::HostKit>(o);
    kit_->OpenLogFile();
  }

  // A database file as the ODBC driver must name it.
  static std::string DriverPath(const std::string& path) {
#ifdef _WIN32
    return wintest::DriverSidePath(path);
#else
    return path;
#endif
  }

  static bool Eventually(const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // Fills the databases from seed text (the seed file format of morvseed).
  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, RealClock().Now()), *platform_, *gateway_);
  }

  // The first column of the first row, "(no row)" when there is none.
  static std::string Scalar(TDbConnection& conn, const std::string& sql) {
    TDbQuery q(conn);
    q.SetSql(sql);
    q.Open();
    return q.Eof() ? std::string("(no row)") : q.AsString(0);
  }

  int Count(TDbConnection& conn, const std::string& from_where) {
    return std::stoi(Scalar(conn, "select count(*) from " + from_where));
  }

  // The red lines the host took off the log, as UTF-8.
  std::string ErrorLines() {
    std::string lines;
    for (const kit::ScreenEntry& e : kit_->DrainScreen())
      if (e.color == 255) lines += GbkToUtf8(e.content) + "\n";
    return lines;
  }

  TempDir home_;
  std::string platform_cs_, gateway_cs_;
  std::unique_ptr<TDbConnection> platform_, gateway_;
  std::unique_ptr<kit::HostKit> kit_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SPMORV_PLUGIN_ON_SQLITE_H_
