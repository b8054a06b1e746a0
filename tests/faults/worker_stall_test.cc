// Silent faults under running workers. Two send channels (one worker
// each, a gateway each) and a receive worker run under their managers on
// a PostgreSQL server of the test's own, with messages and uplinks fed
// all along, while the server hangs (its processes stopped), its port is
// black-holed, or it is restarted behind a black hole.
//
// Each worker must report its stalled call within the watchdog's bound
// (two seconds here), move again soon after the fault ends, and the
// databases must show every message sent and archived once and every
// uplink handed over once.
//
// The faults are real and last a few real seconds; the workers' own
// waits (pauses after failures, scan intervals) run on an auto-advancing
// virtual clock, so they never hold a worker up once its call returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/stall_watchdog.h"
#include "config/morv_config.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "receive/receive_thread_morv.h"
#include "send/send_thread_morv.h"
#include "support/eventually.h"
#include "support/log_lines.h"
#include "support/loopback_firewall.h"
#include "support/server_pause.h"
#include "support/running_managers.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"
#include "support/work_feeder.h"

namespace spmorv::test {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int kStallSeconds = 2;
// How long a fault lasts: every worker's stall is due within it.
constexpr auto kFaultLength = std::chrono::milliseconds(kStallSeconds * 1000 + 2500);
// Slack on the bound for the watchdog's look interval and a loaded machine.
constexpr double kNoticeSlackSeconds = 2.0;
// After a lifted black hole the kernel's next retransmission brings the
// stalled calls back, some seconds later at most for faults this short.
constexpr double kRecoverySeconds = 10.0;

class WorkerStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPMORV_REQUIRE_FIREWALL();
    setenv(kStallSecondsVariable, std::to_string(kStallSeconds).c_str(), 1);
    server_ = std::make_unique<PrivateServer>();
    const PostgresServer pg = server_->server();
    dbs_a_ = std::make_unique<TestDatabases>(Engine::kPostgres, &pg);
    dbs_b_ = std::make_unique<TestDatabases>(Engine::kPostgres, &pg);
    scoped_clock_ = std::make_unique<ScopedClock>(&clock_);
    kit::HostOptions o;
    o.platform_connection = dbs_a_->platform();
    o.user_name = "operator";
    o.split_len = 70;
    kit_ = std::make_unique<kit::HostKit>(o);
    config_ = std::make_unique<TSPMORVConfig>(home_.File("MORV.ini"));
    for (int c = 0; c < 2; ++c) {
      TSPMORVItem* item = config_->List().Add();
      item->PipeNO = 7 + c;
      item->PipeName = "stall" + std::to_string(c);
      item->ConnStr = c == 0 ? dbs_a_->gateway() : dbs_b_->gateway();
      item->UseSend = true;
      item->SendThreadCnt = 1;
      item->SendMobile = item->SendUnicome = item->SendTelecom = true;
      item->FetchCnt = 20;
      item->FetchSep = 1;
      item->SendType = 1;
      item->UseReceive = c == 0;
      item->UpSMSSeq.store(0);
    }
    config_->Save();
    SetTheConfig(config_.get());
  }

  void TearDown() override {
    feeder_.reset();
    StopManagers();
    SetTheConfig(nullptr);
    scoped_clock_.reset();
    dbs_a_.reset();
    dbs_b_.reset();
    server_.reset();
    unsetenv(kStallSecondsVariable);
  }

  void StartAll() {
    feeder_ = std::make_unique<WorkFeeder>(dbs_a_->platform(), dbs_a_->gateway());
    managers_ = std::make_unique<RunningManagers>(kit_->Context(), config_->List());
  }

  void StopManagers() { managers_.reset(); }

  // How far each worker has come: texts at its gateway, uplinks handed.
  std::map<std::string, int64_t> Progress() {
    return {{Gbk(u8"[MORV通道7发送线程1]"), CountOn(dbs_a_->gateway(), "select count(*) from tl_imt_sms_content")},
            {Gbk(u8"[MORV通道8发送线程1]"), CountOn(dbs_b_->gateway(), "select count(*) from tl_imt_sms_content")},
            {Gbk(u8"[MORV通道7接收线程]"), CountOn(dbs_a_->platform(), "select count(*) from tsms_uplink")}};
  }

  // The screen lines so far, with the moment the test first saw each.
  void TakeLines() {
    for (const auto& line : TakeScreen(*kit_)) lines_.push_back({Steady::now(), line.first, line.second});
  }
  // When the first line of `tag` containing `text` was seen after `since`.
  std::optional<Steady::time_point> Seen(const std::string& tag, const std::string& text,
                                         Steady::time_point since) {
    TakeLines();
    for (const auto& l : lines_)
      if (l.seen >= since && l.text.rfind(tag, 0) == 0 && l.text.find(text) != std::string::npos) return l.seen;
    return std::nullopt;
  }

  // Runs `fault` for kFaultLength while work flows, and checks that every
  // worker reported its stall in time, came back and moved again.
  void StallEveryWorker(const std::function<void()>& begin, const std::function<void()>& end) {
    StartAll();
    ASSERT_TRUE(Eventually([&] {
      for (const auto& [tag, n] : Progress())
        if (n < 3) return false;
      return true;
    }, 60)) << "the workers never got going";
    const std::map<std::string, int64_t> before_fault = Progress();
    TakeLines();
    const auto fault_start = Steady::now();
    begin();
    while (Steady::now() < fault_start + kFaultLength) {
      TakeLines();  // each line's moment is when it was first seen
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto fault_end = Steady::now();
    end();

    const std::string stalled = Gbk(u8"没有响应，数据库调用仍未返回");
    const std::string returned = Gbk(u8"调用已返回");
    for (const auto& [tag, n] : before_fault) {
      SCOPED_TRACE(GbkToUtf8(tag));
      const auto noticed = Seen(tag, stalled, fault_start);
      ASSERT_TRUE(noticed) << "no stall line";
      EXPECT_LE(std::chrono::duration<double>(*noticed - fault_start).count(),
                kStallSeconds + kNoticeSlackSeconds);
      EXPECT_LE(*noticed, fault_end + std::chrono::milliseconds(300)) << "noticed only after the fault";
      EXPECT_TRUE(Eventually([&] { return Seen(tag, returned, fault_start).has_value(); }, kRecoverySeconds));
    }
    // Moving again: a few more parts or uplinks than before the fault.
    EXPECT_TRUE(Eventually([&] {
      const auto now = Progress();
      for (const auto& [tag, n] : before_fault)
        if (now.at(tag) < n + 3) return false;
      return true;
    }, kRecoverySeconds)) << "a worker did not move again within " << kRecoverySeconds << " s";
    DrainAndCheck();
  }

  // Stops the feed, lets the workers finish, and checks every message and
  // uplink went through exactly once.
  void DrainAndCheck() {
    feeder_->Stop();
    const int messages = feeder_->messages(), uplinks = feeder_->uplinks();
    ASSERT_GT(messages, 0);
    const std::string platform = dbs_a_->platform();
    EXPECT_TRUE(Eventually([&] {
      return CountOn(platform, "select count(*) from tsms_sendwait") == 0 &&
             CountOn(platform, "select count(*) from tsms_uplink") >= uplinks;
    }, 120)) << "the work did not finish";
    StopManagers();
    const std::string texts =
        "select count(*) from (select vc2content from tl_imt_sms_content group by vc2content %s) t";
    auto at_gateways = [&](const char* having) {
      char sql[160];
      std::snprintf(sql, sizeof sql, texts.c_str(), having);
      return CountOn(dbs_a_->gateway(), sql) + CountOn(dbs_b_->gateway(), sql);
    };
    EXPECT_EQ(at_gateways(""), messages) << "every message at a gateway";
    EXPECT_EQ(at_gateways("having count(*) > 1"), 0) << "no text twice at one gateway";
    EXPECT_EQ(CountOn(dbs_a_->gateway(), "select count(*) from tl_imt_sms_content") +
                  CountOn(dbs_b_->gateway(), "select count(*) from tl_imt_sms_content"),
              messages) << "no text at both gateways";
    EXPECT_EQ(CountOn(platform, "select count(*) from tsms_sendarchive"), messages);
    EXPECT_EQ(CountOn(platform, "select count(distinct c_content) from tsms_sendarchive"), messages);
    EXPECT_EQ(CountOn(platform, "select count(*) from tsms_uplink"), uplinks);
    EXPECT_EQ(CountOn(platform, "select count(distinct c_orcontent) from tsms_uplink"), uplinks);
  }

  VirtualClock clock_{LocalDateTime{2026, 12, 22, 10, 0, 0, 0}};
  std::unique_ptr<ScopedClock> scoped_clock_;
  std::unique_ptr<PrivateServer> server_;
  std::unique_ptr<TestDatabases> dbs_a_, dbs_b_;
  std::unique_ptr<kit::HostKit> kit_;
  TempDir home_;
  std::unique_ptr<TSPMORVConfig> config_;
  std::unique_ptr<WorkFeeder> feeder_;
  std::unique_ptr<RunningManagers> managers_;
  struct Line {
    Steady::time_point seen;
    int32_t color;
    std::string text;
  };
  std::vector<Line> lines_;
};

TEST_F(WorkerStallTest, AHungServerIsReportedByEveryWorkerAndWorkResumesWhenItWakes) {
  ServerPause pause = ServerPause::OfDataDir(server_->DataDir());
  StallEveryWorker([&] { pause.Stop(); }, [&] { pause.Resume(); });
}

TEST_F(WorkerStallTest, ABlackHoleIsReportedByEveryWorkerAndWorkResumesWhenItLifts) {
  LoopbackFirewall firewall(server_->port());
  StallEveryWorker([&] { firewall.Drop(); }, [&] { firewall.Lift(); });
}

TEST_F(WorkerStallTest, AServerRestartedBehindABlackHoleIsReportedAndRecovered) {
  LoopbackFirewall firewall(server_->port());
  StallEveryWorker(
      [&] {
        firewall.Drop();
        server_->Stop();
        server_->Start();
      },
      [&] { firewall.Lift(); });
  // The old sessions were gone: every connection was restored.
  for (const char8_t* restored : {u8"[MORV通道7发送线程1]重连SP数据库成功.", u8"[MORV通道8发送线程1]重连SP数据库成功.",
                               u8"[MORV通道7接收线程]重连SP数据库成功"}) {
    EXPECT_TRUE(Seen(Gbk(restored), "", Steady::time_point{}).has_value())
        << GbkToUtf8(Gbk(restored));
  }
}

}  // namespace
}  // namespace spmorv::test
