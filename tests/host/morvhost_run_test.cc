// `morvhost run` on real databases: the host's message rules from a
// settings file reach the gateway's rows, the metrics file tells the
// counts, and a receive side whose database is down at its start is
// started again once it is back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  const std::string metrics = ReadFileOrEmpty(home.File("morvhost.prom"));
  const std::string stamp = "morvhost_last_write_timestamp_seconds ";
  const std::size_t stamp_at = metrics.rfind(stamp);
  ASSERT_NE(stamp_at, std::string::npos) << metrics;
  EXPECT_EQ(metrics.substr(0, stamp_at),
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
            "morvhost_restarts_total{side=\"receive\"} 0\n"
            "# HELP morvhost_log_lines_failed_total Service log lines that could not be written.\n"
            "# TYPE morvhost_log_lines_failed_total counter\n"
            "morvhost_log_lines_failed_total 0\n"
            "# HELP morvhost_last_write_timestamp_seconds When morvhost last wrote this file.\n"
            "# TYPE morvhost_last_write_timestamp_seconds gauge\n");
  // The time of the last write: a whole second of this run.
  const long long written = std::atoll(metrics.c_str() + stamp_at + stamp.size());
  EXPECT_GE(written, static_cast<long long>(time(nullptr)) - 120) << metrics;
  EXPECT_LE(written, static_cast<long long>(time(nullptr))) << metrics;
  // No temporary file is left beside it.
  for (const std::string& name : FolderEntryNames(home.path()))
    EXPECT_TRUE(name.rfind("morvhost.prom", 0) != 0 || name == "morvhost.prom") << name;
}

SPMORV_FOR_EACH_ENGINE(MorvhostRunTest);

// The gateway on a server of the test's own, stopped while the run starts;
// the platform on the shared one, so that its test before each start passes.
TEST(MorvhostRestartTest, AReceiveSideThatCouldNotConnectIsStartedAgain) {
  std::string why;
  const std::optional<PostgresServer> shared = SharedPostgres(&why);
  if (!shared) {
    if (PostgresRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TestDatabases platform_side(Engine::kPostgres, &*shared);
  PrivateServer server;
  const PostgresServer address = server.server();
  TestDatabases dbs(Engine::kPostgres, &address);
  {
    TDbConnection gateway(dbs.gateway());
    gateway.Open();
    sim::GatewaySimulator(gateway).PutUplink("13800138000", "hello");
  }
  TempDir home;
  WriteChannels(home.File("MORV.ini"), dbs.gateway(), false, true);
  server.Stop();

  BackgroundMorvhost run({"--home", home.path(), "--platform", platform_side.platform(), "--restart-pause", "0.5",
                          "--metrics", home.File("morvhost.prom"), "--metrics-interval", "0.2", "--until-up", "1",
                          "--seconds", "120", "run"},
                         home.File("run.log"));
  const std::string stopped = "): starting it again in 0.5 s";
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
  TDbConnection platform(platform_side.platform());
  platform.Open();
  TDbQuery up(platform);
  up.SetSql("select count(*) from tsms_uplink");
  up.Open();
  EXPECT_EQ(up.AsString(0), "1");
}

}  // namespace
}  // namespace spmorv::test
