// `morvhost run` on real databases: the host's message rules from a
// settings file reach the gateway's rows, the metrics file tells the
// counts, and a receive side whose database is down at its start is
// started again once it is back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/morv_config.h"
#include "db/db_query.h"
#include "gateway_sim.h"
#include "morvhost_process.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

// MORV.ini with one channel on `gateway`.
void WriteChannel(const std::string& ini, const std::string& gateway, bool send, bool receive) {
  TSPMORVConfig config(ini);
  TSPMORVItem* c = config.List().Add();
  c->PipeNO = 1;
  c->PipeName = "one";
  c->ConnStr = gateway;
  c->UseSend = send;
  c->UseReceive = receive;
  c->SendThreadCnt = 1;
  c->SendMobile = c->SendUnicome = c->SendTelecom = true;
  c->FetchCnt = 500;
  c->FetchSep = 5;
  c->ProductID = 401;
  c->SendType = 1;
  c->UpSMSSeq.store(0);
  config.Save();
}

// Polls the file (real time) until it holds `text`.
bool FileEventuallyHas(const std::string& path, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ReadFileOrEmpty(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

using MorvhostRunTest = DatabaseTest;

TEST_P(MorvhostRunTest, MessageRulesFromTheSettingsFileShapeTheGatewayRows) {
  sim::LoadSeed(sim::ParseSeedFile("[tsms_parameter]\nc_item | c_value\nSmsSignLen | 0\n"
                                   "[tsms_sendwait]\nc_mobile | c_content | c_segment | c_addadvert\n"
                                   "13800138000 | abcdefgh,ijklmnopqrstu | 0 | 0\n",
                                   RealClock().Now()),
                *platform_, *gateway_);
  // The channel as an operator without a display makes it.
  TempDir home;
  const MorvhostOutcome add =
      RunMorvhost({"--home", home.path(), "channels", "add", "ConnStr=" + dbs_->gateway(), "UseSend=1"});
  ASSERT_EQ(add.status, 0) << add.output;
  ASSERT_EQ(RunMorvhost({"--home", home.path(), "channels", "set", "1", "FetchSep=5", "SourceNum=10657"}).status, 0);
  WriteFileOrDie(home.File("morvhost.conf"),
                 "platform = " + dbs_->platform() + "\nsplit-len = 10\nexact-cut = yes\npage-numbers = yes\n"
                 "page-number-format = m/n\nmetrics = " + home.File("morvhost.prom") + "\nmetrics-interval = 0.2\n");
  const MorvhostOutcome run = RunMorvhost({"--settings", home.File("morvhost.conf"), "--home", home.path(),
                                           "--until-sent", "4", "--seconds", "90", "run"});
  ASSERT_EQ(run.status, 0) << run.output;

  // Room of 7 beside "m/n", cut exactly (not after the comma).
  TDbQuery rows(*gateway_);
  rows.SetSql("select c.vc2content from tl_imt_sms_content c order by c.numcontentid");
  rows.Open();
  std::vector<std::string> parts;
  for (; !rows.Eof(); rows.Next()) parts.push_back(rows.AsString(0));
  EXPECT_EQ(parts, (std::vector<std::string>{"1/4abcdefg", "2/4h,ijklm", "3/4nopqrst", "4/4u"}));
  EXPECT_EQ(Scalar(*gateway_, "select count(*) from tl_imt_sendlist where vc2mobile = '13800138000'"), "4");

  EXPECT_EQ(ReadFileOrEmpty(home.File("morvhost.prom")),
            "# HELP morvhost_sent_total Message parts written to the gateway.\n"
            "# TYPE morvhost_sent_total counter\n"
            "morvhost_sent_total 4\n"
            "# HELP morvhost_received_total Uplinks handed to the platform.\n"
            "# TYPE morvhost_received_total counter\n"
            "morvhost_received_total 0\n"
            "# HELP morvhost_failed_total Failures counted by the receive workers.\n"
            "# TYPE morvhost_failed_total counter\n"
            "morvhost_failed_total 0\n"
            "# HELP morvhost_side_running 1 while a worker of the side runs.\n"
            "# TYPE morvhost_side_running gauge\n"
            "morvhost_side_running{side=\"send\"} 0\n"
            "morvhost_side_running{side=\"receive\"} 0\n"
            "# HELP morvhost_restarts_total Restarts of a side that had stopped by itself.\n"
            "# TYPE morvhost_restarts_total counter\n"
            "morvhost_restarts_total{side=\"send\"} 0\n"
            "morvhost_restarts_total{side=\"receive\"} 0\n");
  EXPECT_FALSE(FileExists(home.File("morvhost.prom.tmp")));
}

SPMORV_FOR_EACH_ENGINE(MorvhostRunTest);

// A server of the test's own, stopped while the run starts.
TEST(MorvhostRestartTest, AReceiveSideThatCouldNotConnectIsStartedAgain) {
  std::string why;
  if (!SharedPostgres(&why)) {
    if (PostgresRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  PrivateServer server;
  const PostgresServer address = server.server();
  TestDatabases dbs(Engine::kPostgres, &address);
  {
    TDbConnection gateway(dbs.gateway());
    gateway.Open();
    sim::GatewaySimulator(gateway).PutUplink("13800138000", "hello");
  }
  TempDir home;
  WriteChannel(home.File("MORV.ini"), dbs.gateway(), false, true);
  server.Stop();

  BackgroundMorvhost run({"--home", home.path(), "--platform", dbs.platform(), "--restart-pause", "0.5",
                          "--metrics", home.File("morvhost.prom"), "--metrics-interval", "0.2", "--until-up", "1",
                          "--seconds", "120", "run"},
                         home.File("run.log"));
  const std::string stopped = "[morvhost] the receive side stopped by itself: starting it again in 0.5 s";
  ASSERT_TRUE(run.WaitForOutput(stopped, 60)) << run.Output();
  // It starts the side again, and again, while the database is down.
  ASSERT_TRUE(FileEventuallyHas(home.File("morvhost.prom"), "morvhost_restarts_total{side=\"receive\"} 2\n", 60))
      << ReadFileOrEmpty(home.File("morvhost.prom"));

  server.Start();
  EXPECT_EQ(run.Wait(90), 0) << run.Output();  // the goal: one uplink handed on
  const std::string out = run.Output();
  EXPECT_NE(out.find("[morvhost] done: sent 0  received 1  failed 0"), std::string::npos) << out;
  const std::string metrics = ReadFileOrEmpty(home.File("morvhost.prom"));
  EXPECT_NE(metrics.find("morvhost_received_total 1\n"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("morvhost_restarts_total{side=\"receive\"} 0\n"), std::string::npos) << metrics;
  TDbConnection platform(dbs.platform());
  platform.Open();
  TDbQuery up(platform);
  up.SetSql("select count(*) from tsms_uplink");
  up.Open();
  EXPECT_EQ(up.AsString(0), "1");
}

}  // namespace
}  // namespace spmorv::test
