// SPMORV.dll on PostgreSQL through the 32-bit psqlODBC driver: a waiting
// message and an uplink holding the euro sign and a character of each
// user-defined area, which the server's own GBK table lacks, go through the
// exports and arrive as they were sent, the servers holding the characters
// themselves. The server is named by MORV_PG_HOST, MORV_PG_PORT and
// MORV_PG_USER; without them the case skips, unless MORV_PG_REQUIRED=1.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

bool Eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string Scalar(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  return q.Eof() ? std::string("(no row)") : q.AsString(0);
}

class WinPostgresRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* host = std::getenv("MORV_PG_HOST");
    const char* port = std::getenv("MORV_PG_PORT");
    const char* user = std::getenv("MORV_PG_USER");
    const char* required = std::getenv("MORV_PG_REQUIRED");
    if (host == nullptr || port == nullptr || *host == '\0' || *port == '\0') {
      ASSERT_FALSE(required != nullptr && std::string(required) == "1")
          << "no PostgreSQL server given: set MORV_PG_HOST and MORV_PG_PORT";
      GTEST_SKIP();
    }
    host_ = host;
    port_ = std::atoi(port);
    user_ = user != nullptr && *user != '\0' ? user : "postgres";

    TDbConnection admin(Database("postgres"));
    const std::string stem = "morv_w" + std::to_string(::GetCurrentProcessId());
    for (const char* which : {"_p", "_g"}) {
      const std::string name = stem + which;
      admin.ExecDirect("drop database if exists " + name + " with (force)");
      admin.ExecDirect("create database " + name);
      made_.push_back(name);
    }
    platform_cs_ = Database(made_[0]);
    gateway_cs_ = Database(made_[1]);
    platform_ = std::make_unique<TDbConnection>(platform_cs_);
    gateway_ = std::make_unique<TDbConnection>(gateway_cs_);
    sim::InstallSchema(*platform_, sim::StandIn::kPlatform);
    sim::InstallSchema(*gateway_, sim::StandIn::kGateway);

    TSPMORVConfig config(home_.File("MORV.ini"));
    TSPMORVItem* c = config.List().Add();
    c->PipeNO = 7;
    c->PipeName = "pg";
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
    config.Save();

    kit::HostOptions o;
    o.platform_connection = platform_cs_;
    o.user_name = "operator";
    kit_ = std::make_unique<kit::HostKit>(o);
  }

  void TearDown() override {
    kit_.reset();
    platform_.reset();
    gateway_.reset();
    if (made_.empty()) return;
    TDbConnection admin(Database("postgres"));
    for (const std::string& name : made_) admin.ExecDirect("drop database if exists " + name + " with (force)");
  }

  std::string Database(const std::string& name) const {
    return sim::PostgresConnectionString(host_, port_, name, user_);
  }

  // The red lines the host took off the log.
  std::string ErrorLines() {
    std::string lines;
    for (const kit::ScreenEntry& e : kit_->DrainScreen())
      if (e.color == 255) lines += GbkToUtf8(e.content) + "\n";
    return lines;
  }

  test::TempDir home_;
  std::string host_, user_;
  int port_ = 0;
  std::vector<std::string> made_;
  std::string platform_cs_, gateway_cs_;
  std::unique_ptr<TDbConnection> platform_, gateway_;
  std::unique_ptr<kit::HostKit> kit_;
};

TEST_F(WinPostgresRoundTripTest, TheEuroSignAndTheUserDefinedAreasArriveAsSent) {
  sim::LoadSeed(sim::ParseSeedFile("[tsms_sendwait]\n"
                                   "c_mobile    | c_content | c_segment\n"
                                   "13800138000 | before    | 0\n"
                                   "13800138001 | \u738b\u20ac\ue000\ue234\ue4c6 | 0\n"
                                   "[tlv_deliver_kestrovan]\n"
                                   "numseqid | vc2srcmobile | vc2content\n"
                                   "1        | 13900001001  | \u738b\u20ac\ue000\ue234\ue4c6\n"
                                   "2        | 13900001002  | after\n",
                                   RealClock().Now()),
                *platform_, *gateway_);

  test::LoadedPlugin plugin(home_.path());
  ASSERT_TRUE(plugin.loaded()) << "LoadLibrary failed with error " << plugin.load_error();
  auto start = plugin.Get<void(THostContext*)>("StartSPMORVSendThread");
  auto starting = plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsStarting");
  auto free_start = plugin.Get<void()>("FreeSPMORVSendThreadStartingThread");
  auto send_is_run = plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsRun");
  auto sent = plugin.Get<int32_t()>("GetSPMORVSendCount");
  auto stop = plugin.Get<void()>("StopSPMORVSendThread");
  auto free_send = plugin.Get<void()>("FreeSPMORVSendThread");
  start(kit_->Context());
  ASSERT_TRUE(Eventually([&] { return starting() == 0; }));
  free_start();
  ASSERT_TRUE(Eventually([&] { return sent() == 2; })) << "sent " << sent() << "\n" << ErrorLines();
  stop();
  ASSERT_TRUE(Eventually([&] { return send_is_run() == 0; }));
  free_send();

  auto receive = plugin.Get<void(THostContext*)>("StartSPMORVReceiveThread");
  auto receive_is_run = plugin.Get<SPMORV_BOOL()>("SPMORVReceiveThreadIsRun");
  auto up = plugin.Get<int32_t()>("GetSPMORVUpCount");
  auto end = plugin.Get<void()>("EndSPMORVReceiveThread");
  auto free_receive = plugin.Get<void()>("FreeSPMORVReceiveThread");
  receive(kit_->Context());
  ASSERT_TRUE(Eventually([&] { return up() == 2; })) << "handed " << up() << "\n" << ErrorLines();
  end();
  ASSERT_TRUE(Eventually([&] { return receive_is_run() == 0; }));
  free_receive();
  EXPECT_EQ(ErrorLines(), "");

  const std::string rare = "\xCD\xF5\x80\xAA\xA1\xF8\xA1\xA1\x40";  // as code page 936 writes it
  EXPECT_EQ(Gbk(u8"\u738b\u20ac\ue000\ue234\ue4c6"), rare);
  EXPECT_EQ(Scalar(*gateway_, "select c.vc2content from tl_imt_sms_content c join tl_imt_sendlist l "
                              "on l.numcontentid = c.numcontentid where l.vc2mobile = '13800138001'"),
            rare);
  EXPECT_EQ(Scalar(*platform_, "select c_orcontent from tsms_uplink where c_mobile = '13900001001'"),
            rare);
  // The servers hold the characters themselves.
  const std::string code_points =
      "ascii(substr(v, 1, 1)) || ',' || ascii(substr(v, 2, 1)) || ',' || ascii(substr(v, 3, 1)) || "
      "',' || ascii(substr(v, 4, 1)) || ',' || ascii(substr(v, 5, 1))";
  EXPECT_EQ(Scalar(*gateway_, "select " + code_points +
                                  " from (select vc2content as v from tl_imt_sms_content "
                                  "where vc2content <> 'before') t"),
            "29579,8364,57344,57908,58566");
  EXPECT_EQ(Scalar(*platform_, "select " + code_points +
                                   " from (select c_orcontent as v from tsms_uplink "
                                   "where c_mobile = '13900001001') t"),
            "29579,8364,57344,57908,58566");
}

}  // namespace
}  // namespace spmorv
