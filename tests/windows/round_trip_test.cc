// The host's whole road on Windows: SPMORV.dll loaded with LoadLibrary,
// both sides started, polled, stopped and freed through the exports, on
// SQLite files reached through the Windows ODBC layer, on the real clock.
// Messages waiting on the platform reach the gateway, uplinks waiting at
// the gateway reach the platform, and the receive worker's mark lands in
// MORV.ini.
#include <gtest/gtest.h>

#include "SPMORV/plugin_on_stand_ins.h"

namespace spmorv {
namespace {

using test::Eventually;
using test::ReadFileOrEmpty;

class WinRoundTripTest : public test::PluginOnStandIns {
 protected:
  void Configure(TSPMORVItem* channel, kit::HostOptions*) override { channel->PipeName = "win"; }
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

  const test::PluginExports x(plugin);
  ASSERT_TRUE(StartSend(x));
  ASSERT_TRUE(Eventually([&] { return x.sent() == 2; })) << "sent " << x.sent() << "\n" << ErrorLines();
  ASSERT_TRUE(StopSend(x));
  EXPECT_EQ(x.sent(), 2);

  x.start_receive(kit_->Context());
  EXPECT_EQ(x.receive_is_run(), 1);
  ASSERT_TRUE(Eventually([&] { return x.up() == 3; })) << "handed " << x.up() << "\n" << ErrorLines();
  ASSERT_TRUE(EndReceive(x));
  EXPECT_EQ(x.failed(), 0);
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
