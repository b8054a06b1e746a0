// The host's whole road on Windows: SPMORV.dll loaded with LoadLibrary,
// both sides started, polled, stopped and freed through the exports, on
// SQLite files reached through the Windows ODBC layer, on the real clock.
// Messages waiting on the platform reach the gateway, uplinks waiting at
// the gateway reach the platform, and the receive worker's mark lands in
// MORV.ini.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
#include "spmorv/spmorv.h"
#include "support/driver_paths.h"
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;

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
  if (q.Eof()) throw std::runtime_error("no row: " + sql);
  return q.AsString(0);
}

class WinRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_cs_ = sim::SqliteConnectionString(wintest::DriverSidePath(home_.File("platform.db")));
    gateway_cs_ = sim::SqliteConnectionString(wintest::DriverSidePath(home_.File("gateway.db")));
    platform_ = std::make_unique<TDbConnection>(platform_cs_);
    gateway_ = std::make_unique<TDbConnection>(gateway_cs_);
    platform_->Open();
    gateway_->Open();
    sim::InstallSchema(*platform_, sim::StandIn::kPlatform);
    sim::InstallSchema(*gateway_, sim::StandIn::kGateway);

    TSPMORVConfig config(home_.File("MORV.ini"));
    TSPMORVItem* c = config.List().Add();
    c->PipeNO = 7;
    c->PipeName = "win";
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
    o.log_dir = home_.File("log");
    kit_ = std::make_unique<kit::HostKit>(o);
    kit_->OpenLogFile();
  }

  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, RealClock().Now()), *platform_, *gateway_);
  }

  int Count(TDbConnection& conn, const std::string& from_where) {
    return std::stoi(Scalar(conn, "select count(*) from " + from_where));
  }

  // The red lines the host took off the log.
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

TEST_F(WinRoundTripTest, SendAndReceiveThroughTheExports) {
  Seed(
      "[tsms_sendwait]\n"
      "c_mobile    | c_content            | c_segment\n"
      "13800138000 | 您好，您的委托已成交。 | 0\n"
      "13000130000 | It's ready: 10:30.   | 1\n"
      "[tlv_deliver_kestrovan]\n"
      "numseqid | vc2srcmobile | vc2content\n"
      "1        | 13900001001  | 查询\n"
      "2        | 13900001002  | hello\n"
      "3        | 13900001003  | bye\n");

  test::LoadedPlugin plugin(home_.path());
  ASSERT_TRUE(plugin.loaded()) << "LoadLibrary failed with error " << plugin.load_error();
  ASSERT_EQ(plugin.Pipes(), "7,win");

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
  EXPECT_EQ(sent(), 2);

  auto receive = plugin.Get<void(THostContext*)>("StartSPMORVReceiveThread");
  auto receive_is_run = plugin.Get<SPMORV_BOOL()>("SPMORVReceiveThreadIsRun");
  auto up = plugin.Get<int32_t()>("GetSPMORVUpCount");
  auto failed = plugin.Get<int32_t()>("GetSPMORVFailCount");
  auto end = plugin.Get<void()>("EndSPMORVReceiveThread");
  auto free_receive = plugin.Get<void()>("FreeSPMORVReceiveThread");
  receive(kit_->Context());
  EXPECT_EQ(receive_is_run(), 1);
  ASSERT_TRUE(Eventually([&] { return up() == 3; })) << "handed " << up() << "\n" << ErrorLines();
  end();
  ASSERT_TRUE(Eventually([&] { return receive_is_run() == 0; }));
  free_receive();
  EXPECT_EQ(failed(), 0);
  EXPECT_EQ(ErrorLines(), "");

  // The texts crossed the Windows ODBC layer byte for byte.
  EXPECT_EQ(Count(*gateway_, "tl_imt_sms_content"), 2);
  EXPECT_EQ(Count(*gateway_, "tl_imt_sendlist"), 2);
  EXPECT_EQ(Scalar(*gateway_, "select c.vc2content from tl_imt_sms_content c join tl_imt_sendlist l "
                              "on l.numcontentid = c.numcontentid where l.vc2mobile = '13800138000'"),
            Gbk(u8"您好，您的委托已成交。"));
  EXPECT_EQ(Count(*platform_, "tsms_sendwait where c_state in ('0', '1')"), 0);
  EXPECT_EQ(Count(*platform_, "tsms_uplink"), 3);
  EXPECT_EQ(Scalar(*platform_, "select c_orcontent from tsms_uplink where c_mobile = '13900001001'"),
            Gbk(u8"查询"));

  // The worker saved its mark with the atomic replace.
  TSPMORVConfig saved(home_.File("MORV.ini"));
  ASSERT_EQ(saved.List().Count(), 1);
  EXPECT_EQ(saved.List().Items(0)->UpSMSSeq.load(), 3);
  EXPECT_EQ(saved.List().Items(0)->ConnStr, gateway_cs_);

  // The workers wrote the host's log file through the host's handle.
  const std::string log = ReadFileOrEmpty(home_.File("log\\SmsService.log"));
  EXPECT_NE(log.find(Gbk(u8"[MORV通道7发送线程1]")), std::string::npos) << GbkToUtf8(log);
  EXPECT_NE(log.find(Gbk(u8"[MORV通道7接收线程]")), std::string::npos) << GbkToUtf8(log);
}

}  // namespace
}  // namespace spmorv
