// The plug-in as the host drives it, on stand-in databases (SQLite files
// by default), in a fresh folder that also holds MORV.ini with one channel,
// and a host kit pointed at them, on the real clock. For the tests that run
// the same on Linux and in the Windows test host.
#ifndef SPMORV_TESTS_SPMORV_PLUGIN_ON_STAND_INS_H_
#define SPMORV_TESTS_SPMORV_PLUGIN_ON_STAND_INS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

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
#include "spmorv/spmorv.h"
#include "support/eventually.h"
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "support/driver_paths.h"
#endif

namespace spmorv::test {

// The exports that start, watch, stop and free the two sides, looked up
// once; a missing one is null.
struct PluginExports {
  explicit PluginExports(const LoadedPlugin& plugin)
      : start_send(plugin.Get<void(THostContext*)>("StartSPMORVSendThread")),
        send_is_starting(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsStarting")),
        free_send_starting(plugin.Get<void()>("FreeSPMORVSendThreadStartingThread")),
        send_is_run(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsRun")),
        sent(plugin.Get<int32_t()>("GetSPMORVSendCount")),
        stop_send(plugin.Get<void()>("StopSPMORVSendThread")),
        free_send(plugin.Get<void()>("FreeSPMORVSendThread")),
        start_receive(plugin.Get<void(THostContext*)>("StartSPMORVReceiveThread")),
        receive_is_run(plugin.Get<SPMORV_BOOL()>("SPMORVReceiveThreadIsRun")),
        up(plugin.Get<int32_t()>("GetSPMORVUpCount")),
        failed(plugin.Get<int32_t()>("GetSPMORVFailCount")),
        end_receive(plugin.Get<void()>("EndSPMORVReceiveThread")),
        free_receive(plugin.Get<void()>("FreeSPMORVReceiveThread")) {}

  void (*start_send)(THostContext*);
  SPMORV_BOOL (*send_is_starting)();
  void (*free_send_starting)();
  SPMORV_BOOL (*send_is_run)();
  int32_t (*sent)();
  void (*stop_send)();
  void (*free_send)();
  void (*start_receive)(THostContext*);
  SPMORV_BOOL (*receive_is_run)();
  int32_t (*up)();
  int32_t (*failed)();
  void (*end_receive)();
  void (*free_receive)();
};

class PluginOnStandIns : public ::testing::Test {
 protected:
  // Makes the two stand-in databases, without their tables, and sets
  // platform_cs_ and gateway_cs_: SQLite files in the test's folder.
  virtual void MakeDatabases() {
    platform_cs_ = sim::SqliteConnectionString(DriverPath(home_.File("platform.db")));
    gateway_cs_ = sim::SqliteConnectionString(DriverPath(home_.File("gateway.db")));
  }

  // The channel's and the host's settings of a test, changed before MORV.ini
  // is written and the host kit built.
  virtual void Configure(TSPMORVItem* /*channel*/, kit::HostOptions* /*host*/) {}

  void SetUp() override {
    MakeDatabases();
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

  void TearDown() override {
    kit_.reset();
    platform_.reset();
    gateway_.reset();
  }

  // A database file as the ODBC driver must name it.
  static std::string DriverPath(const std::string& path) {
#ifdef _WIN32
    return wintest::DriverSidePath(path);
#else
    return path;
#endif
  }

  // Fills the databases from seed text (the seed file format of morvseed).
  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, RealClock().Now()), *platform_, *gateway_);
  }

  // Starts the send side and frees its starting thread once the start has
  // ended; false when it never ends.
  bool StartSend(const PluginExports& x) {
    x.start_send(kit_->Context());
    if (!Eventually([&] { return x.send_is_starting() == 0; })) return false;
    x.free_send_starting();
    return true;
  }

  // Stops the send side and frees it once its workers have ended; false
  // when they never end.
  static bool StopSend(const PluginExports& x) {
    x.stop_send();
    if (!Eventually([&] { return x.send_is_run() == 0; })) return false;
    x.free_send();
    return true;
  }

  // Ends the receive side and frees it once its worker has ended; false
  // when it never ends.
  static bool EndReceive(const PluginExports& x) {
    x.end_receive();
    if (!Eventually([&] { return x.receive_is_run() == 0; })) return false;
    x.free_receive();
    return true;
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

#endif  // SPMORV_TESTS_SPMORV_PLUGIN_ON_STAND_INS_H_
