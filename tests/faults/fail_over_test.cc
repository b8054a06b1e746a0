// Fail-over to a streaming standby. The platform and gateway databases
// live on a primary with a synchronous standby (pg_basebackup -R); every
// connection string names both servers in libpq's host list and asks for
// a server that takes writes. Under a steady flow of messages and uplinks
// the primary dies (an immediate stop) and the standby is promoted: every
// worker must find the new primary by itself, say that each of its
// connections is back, and every message and uplink must go through
// exactly once.
//
// The workers' pauses run on a virtual clock that a ticker moves on
// quickly (100 ms every real millisecond). Either it stands still while
// the servers change roles, within a second, so that no pause ends inside
// the change; or it runs on between the crash and a promotion a real
// second later, so that the workers' reconnections fail first and they
// come back after their pauses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/morv_config.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "receive/receive_thread_morv.h"
#include "send/send_thread_morv.h"
#include "support/eventually.h"
#include "support/log_lines.h"
#include "support/running_managers.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"
#include "support/work_feeder.h"

namespace spmorv::test {
namespace {

using Steady = std::chrono::steady_clock;

// Moves a manual virtual clock on by 100 ms every real millisecond, unless
// held.
class Ticker {
 public:
  explicit Ticker(VirtualClock* clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~Ticker() {
    stop_.store(true);
    thread_.join();
  }
  void Hold(bool hold) { held_.store(hold); }

 private:
  void Run() {
    while (!stop_.load()) {
      if (!held_.load()) clock_->Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  VirtualClock* clock_;
  std::atomic<bool> stop_{false}, held_{false};
  std::thread thread_;
};

// The workers of the one channel: two send workers and its receive worker.
constexpr int kSendWorkers = 2;
constexpr int kReceiveWorkers = 1;

class FailOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SPMORV_REQUIRE_POSTGRES();
    primary_ = std::make_unique<PrivateServer>();
    const PostgresServer pg = primary_->server();
    dbs_ = std::make_unique<TestDatabases>(Engine::kPostgres, &pg);
    standby_ = PrivateServer::StandbyOf(*primary_, /*synchronous=*/true);
    platform_ = BothServersConnectionString(dbs_->platform(), primary_->port(), standby_->port());
    gateway_ = BothServersConnectionString(dbs_->gateway(), primary_->port(), standby_->port());

    scoped_clock_ = std::make_unique<ScopedClock>(&clock_);
    ticker_ = std::make_unique<Ticker>(&clock_);
    kit::HostOptions o;
    o.platform_connection = platform_;
    o.user_name = "operator";
    o.split_len = 70;
    kit_ = std::make_unique<kit::HostKit>(o);
    config_ = std::make_unique<TSPMORVConfig>(home_.File("MORV.ini"));
    TSPMORVItem* item = config_->List().Add();
    item->PipeNO = 5;
    item->PipeName = "failover";
    item->ConnStr = gateway_;
    item->UseSend = true;
    item->SendThreadCnt = kSendWorkers;
    item->SendMobile = item->SendUnicome = item->SendTelecom = true;
    item->FetchCnt = 10;
    item->FetchSep = 1;
    item->SendType = 1;
    item->UseReceive = true;
    item->UpSMSSeq.store(0);
    config_->Save();
    SetTheConfig(config_.get());
  }

  void TearDown() override {
    feeder_.reset();
    StopManagers();
    SetTheConfig(nullptr);
    ticker_.reset();
    scoped_clock_.reset();
    dbs_.reset();
    standby_.reset();
    primary_.reset();
  }

  void FailOver(int promote_after_ms);

  void StopManagers() { managers_.reset(); }

  int64_t Sent() { return CountOn(gateway_, "select count(*) from tl_imt_sms_content"); }
  int64_t Handed() { return CountOn(platform_, "select count(*) from tsms_uplink"); }

  void TakeLines() {
    for (auto& line : TakeScreen(*kit_)) lines_.push_back(std::move(line.second));
  }
  bool Logged(const std::string& text) {
    TakeLines();
    for (const std::string& l : lines_)
      if (l == text) return true;
    return false;
  }

  VirtualClock clock_{LocalDateTime{2026, 12, 22, 10, 0, 0, 0}, VirtualClock::Mode::kManual};
  std::unique_ptr<ScopedClock> scoped_clock_;
  std::unique_ptr<Ticker> ticker_;
  std::unique_ptr<PrivateServer> primary_, standby_;
  std::unique_ptr<TestDatabases> dbs_;
  std::string platform_, gateway_;
  std::unique_ptr<kit::HostKit> kit_;
  TempDir home_;
  std::unique_ptr<TSPMORVConfig> config_;
  std::unique_ptr<WorkFeeder> feeder_;
  std::unique_ptr<RunningManagers> managers_;
  std::vector<std::string> lines_;
};

// The primary dies; the standby is promoted at once (the workers' clock
// held meanwhile) or `promote_after_ms` of real time later, while the
// workers' clock runs on and their reconnections fail: the dead primary
// refuses and the standby, read-only, is passed over.
void FailOverTest::FailOver(int promote_after_ms) {
  feeder_ = std::make_unique<WorkFeeder>(platform_, gateway_);
  managers_ = std::make_unique<RunningManagers>(kit_->Context(), config_->List());
  ASSERT_TRUE(Eventually([&] { return Sent() >= 20 && Handed() >= 5; }, 60))
      << "the workers never got going";

  const auto crash = Steady::now();
  if (promote_after_ms == 0) {
    ticker_->Hold(true);
    primary_->Crash();
  } else {
    primary_->Crash();
    const std::string failed = Gbk(u8"重连客服数据库失败: ");
    auto reconnect_failed = [&] {
      TakeLines();
      for (const std::string& l : lines_)
        if (l.find(failed) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(Eventually(reconnect_failed, 60)) << "no reconnection failed before the promotion";
    std::this_thread::sleep_for(std::chrono::milliseconds(promote_after_ms));
  }
  const auto promotion = Steady::now();
  const int64_t promotion_ms = clock_.MonotonicMs();
  standby_->Promote();
  const double change_seconds = SecondsSince(crash);
  ticker_->Hold(false);

  // Every connection of every worker says it is back; each side's time
  // to that, real and on the workers' clock.
  std::vector<std::string> send_back, receive_back;
  for (int t = 1; t <= kSendWorkers; ++t)
    for (const char8_t* db : {u8"客服数据库", u8"SP数据库"})
      send_back.push_back(Gbk(u8"[MORV通道5发送线程") + std::to_string(t) + Gbk(u8"]重连") +
                          Gbk(db) + Gbk(u8"成功."));
  for (const char8_t* db : {u8"客服数据库", u8"SP数据库"})
    receive_back.push_back(Gbk(u8"[MORV通道5接收线程]重连") + Gbk(db) + Gbk(u8"成功"));
  struct Back {
    double real_s = -1, clock_s = -1;
  } send_time, receive_time;
  auto side_back = [&](const std::vector<std::string>& lines, Back* at) {
    for (const std::string& r : lines)
      if (!Logged(r)) return false;
    if (at->real_s < 0)
      *at = {SecondsSince(promotion), (clock_.MonotonicMs() - promotion_ms) / 1000.0};
    return true;
  };
  const bool all_back = Eventually([&] {
    const bool send = side_back(send_back, &send_time);
    return side_back(receive_back, &receive_time) && send;
  }, 60);
  for (const auto* lines : {&send_back, &receive_back})
    for (const std::string& r : *lines) EXPECT_TRUE(Logged(r)) << GbkToUtf8(r);
  ASSERT_TRUE(all_back);
  const int64_t sent_after = Sent(), handed_after = Handed();
  EXPECT_TRUE(Eventually([&] { return Sent() >= sent_after + 10 && Handed() >= handed_after + 3; },
                         60))
      << "the work did not move on the new primary";

  feeder_->Stop();
  const int messages = feeder_->messages(), uplinks = feeder_->uplinks();
  EXPECT_TRUE(Eventually([&] {
    return CountOn(platform_, "select count(*) from tsms_sendwait") == 0 && Handed() >= uplinks;
  }, 120)) << "the work did not finish";
  StopManagers();
  std::printf("fail-over: the standby was promoted %.2f s after the crash; from the promotion "
              "the send side was back in %.2f s (%.1f s on the workers' clock), the receive side "
              "in %.2f s (%.1f s); %d messages, %d uplinks\n",
              change_seconds, send_time.real_s, send_time.clock_s, receive_time.real_s,
              receive_time.clock_s, messages, uplinks);
  // The crash can cut a statement that the server committed before its
  // answer came back: a write in doubt, which the worker makes once more
  // (RELIABILITY.md, "Writes in doubt"). A worker has one statement in
  // flight at the crash, so each repeats at most one write, and a doUp in
  // doubt is handed over again right after itself; nothing else is twice.
  const int64_t texts_in_doubt = Sent() - messages;
  const int64_t archives_in_doubt = CountOn(platform_, "select count(*) from tsms_sendarchive") - messages;
  const int64_t uplinks_in_doubt = Handed() - uplinks;
  if (texts_in_doubt + archives_in_doubt + uplinks_in_doubt > 0)
    std::printf("fail-over: writes in doubt made again: %lld texts, %lld archives, %lld uplinks\n",
                static_cast<long long>(texts_in_doubt), static_cast<long long>(archives_in_doubt),
                static_cast<long long>(uplinks_in_doubt));
  EXPECT_GE(texts_in_doubt, 0) << "a message missing at the gateway";
  EXPECT_GE(archives_in_doubt, 0) << "a message not archived";
  EXPECT_LE(texts_in_doubt + archives_in_doubt, kSendWorkers) << "more repeats than writes in doubt";
  EXPECT_EQ(CountOn(gateway_, "select count(distinct vc2content) from tl_imt_sms_content"), messages);
  EXPECT_EQ(CountOn(platform_, "select count(distinct c_content) from tsms_sendarchive"), messages);
  EXPECT_GE(uplinks_in_doubt, 0) << "an uplink missing";
  EXPECT_LE(uplinks_in_doubt, kReceiveWorkers) << "more repeats than writes in doubt";
  EXPECT_EQ(CountOn(platform_, "select count(distinct c_orcontent) from tsms_uplink"), uplinks);
  EXPECT_EQ(CountOn(platform_,
                    "select count(*) from (select c_orcontent, count(*) n, min(l_upid) lo, max(l_upid) hi"
                    " from tsms_uplink group by c_orcontent having count(*) > 1) d where d.n > 2 or exists"
                    " (select 1 from tsms_uplink u where u.l_upid > d.lo and u.l_upid < d.hi)"),
            0)
      << "an uplink handed over twice, but not right after itself";
}

TEST_F(FailOverTest, TheWorkersFindThePromotedStandbyAndNothingIsLostOrSentTwice) { FailOver(0); }

TEST_F(FailOverTest, AReconnectionThatFailsBeforeThePromotionIsTriedAgainAndNothingIsLost) {
  FailOver(1000);
}

}  // namespace
}  // namespace spmorv::test
