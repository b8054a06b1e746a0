// The receive side on real databases: uplink rows flow from the gateway's
// table through routing to the platform's doUp, in order, and the channel's
// progress mark follows them into MORV.ini; one body per engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/run_state.h"
#include "config/morv_config.h"
#include "faults/write_refusal.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "receive/pipe_receive.h"
#include "receive/receive_side.h"
#include "receive/receive_thread_morv.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/ascii_database.h"
#include "support/log_lines.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv {
namespace {

using test::VirtualClock;

bool Eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class ReceiveWorkerTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    clock_ = std::make_unique<VirtualClock>(LocalDateTime{2026, 12, 22, 10, 0, 0, 0},
                                            VirtualClock::Mode::kManual);
    scoped_clock_ = std::make_unique<test::ScopedClock>(clock_.get());
    kit::HostOptions o;
    o.platform_connection = dbs_->platform();
    o.user_name = "operator";
    kit_ = std::make_unique<kit::HostKit>(o);
    config_ = std::make_unique<TSPMORVConfig>(home_.File("MORV.ini"));
    for (int i = 0; i < 3; ++i) {
      TSPMORVItem* c = config_->List().Add();
      c->PipeNO = 11 + i;
      c->PipeName = "r" + std::to_string(i);
      c->ConnStr = dbs_->gateway();
      c->UseReceive = i == 0;
      c->UpSMSSeq.store(0);
    }
    config_->Save();
    SetTheConfig(config_.get());
  }

  void TearDown() override {
    workers_.clear();  // each waits for its thread
    SetTheConfig(nullptr);
    scoped_clock_.reset();
    DatabaseTest::TearDown();
  }

  TSPMORVItem& Channel(int i = 0) { return *config_->List().Items(i); }

  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, clock_->Now()), *platform_, *gateway_);
  }

  void Uplinks(int from, int to, const std::string& text = "hello") {
    std::string seed = "[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n";
    for (int n = from; n <= to; ++n)
      seed += std::to_string(n) + " | 1390000" + std::to_string(1000 + n) + " | " + text + "\n";
    Seed(seed);
  }

  TReceiveThreadMORV& StartWorker(int channel = 0) {
    workers_.push_back(std::make_unique<TReceiveThreadMORV>(kit_->Context(), &Channel(channel)));
    return *workers_.back();
  }

  // `workers` workers have finished their pass and sleep the pause before
  // the next one; shorter pauses after failures are driven through.
  bool BetweenPasses(int workers = 1) {
    return Eventually([&] {
      int between = 0;
      for (const auto& sleep : clock_->Sleeping()) {
        if (sleep.number <= passes_seen_) continue;  // began before the last NextPass
        if (sleep.ms == kPassPauseMs) {
          ++between;
        } else {
          clock_->Advance(sleep.ms);
          return false;
        }
      }
      return between >= workers;
    });
  }

  void NextPass() {
    passes_seen_ = clock_->SleepsBegun();
    clock_->Advance(kPassPauseMs);
  }

  static constexpr int64_t kPassPauseMs = 3000;
  uint64_t passes_seen_ = 0;

  int64_t Handed() { return std::stoll(Scalar(*platform_, "select count(*) from tsms_uplink")); }

  int32_t MarkInFile(int channel = 0) {
    TSPMORVConfig reloaded(home_.File("MORV.ini"));
    return reloaded.List().Items(channel)->UpSMSSeq.load();
  }

  std::string Column(const std::string& col) {
    TDbQuery q(*platform_);
    q.SetSql("select " + col + " from tsms_uplink order by l_upid");
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) out += (out.empty() ? "" : "|") + q.AsString(0);
    return out;
  }

  void StopAll() {
    for (auto& w : workers_) w->Terminate();
    ASSERT_TRUE(Eventually([&] {
      clock_->Advance(3000);
      for (auto& w : workers_)
        if (w->RunState() != kRunStateEnded) return false;
      return true;
    }));
  }

  std::unique_ptr<VirtualClock> clock_;
  std::unique_ptr<test::ScopedClock> scoped_clock_;
  std::unique_ptr<kit::HostKit> kit_;
  test::TempDir home_;
  std::unique_ptr<TSPMORVConfig> config_;
  std::vector<std::unique_ptr<TReceiveThreadMORV>> workers_;
};

TEST_P(ReceiveWorkerTest, RowsFlowInOrderWithExactDoUpParametersAndTheMarkFollows) {
  Seed("[tsms_task]\nl_smsid | c_taskcode | c_smstype | c_isuse | c_ishall | c_validate\n"
       "1 | CX | 1 | 1 | 0 | 1\n"
       "[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n"
       "5 | \" 13800138000 \" | \"  cx 123456 more  \"\n"
       "6 | 13800138001 | hello world\n"
       "7 | 13800138002 | 你好\n");
  // The worker's saves write every channel: 0xF5 and 0xF2 scramble to line
  // breaks.
  Channel(2).ConnStr = Gbk(u8"DSN=技术部;UID=申万;");
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(worker.UpCount(), 3);
  EXPECT_EQ(Column("c_orcontent"), "cx 123456 more|hello world|" + Gbk(u8"你好"));
  EXPECT_EQ(Column("c_mobile"), "13800138000|13800138001|13800138002");
  EXPECT_EQ(Column("c_type || ',' || c_acco"), "0,13800138000|3,|3,");  // form 0: the sender
  EXPECT_EQ(Column("c_taskcode || ',' || c_pass || ',' || c_param"), "cx,123456,more|hello,,world|" +
                                                                          Gbk(u8"你好") + ",,");
  EXPECT_EQ(Column("c_pipe || ',' || c_childpipe || ',' || c_user || ',' || c_halltype"),
            "20,11,operator,-1|20,11,operator,-1|20,11,operator,-1");
  EXPECT_EQ(Column("c_package"), "pkg_sms_up|pkg_sms_up|pkg_sms_up");
  EXPECT_EQ(Channel().UpSMSSeq.load(), 7);
  EXPECT_EQ(MarkInFile(), 7);
  EXPECT_EQ(TSPMORVConfig(home_.File("MORV.ini")).List().Items(2)->ConnStr,
            Gbk(u8"DSN=技术部;UID=申万;"));

  // A later row goes in the next pass, after the mark.
  Uplinks(9, 9);
  NextPass();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(MarkInFile(), 9);
  EXPECT_EQ(Handed(), 4);
  StopAll();
  const auto lines = test::TakeScreen(*kit_);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().second, Gbk(u8"[MORV通道11接收线程]开始运行"));
  EXPECT_EQ(lines.back().second, Gbk(u8"[MORV通道11接收线程]退出"));
}

// The euro sign and the user-defined areas, which a server's own GBK
// table lacks, among plain rows.
TEST_P(ReceiveWorkerTest, AnUplinkHoldingCharactersTheServersTableLacksArrivesWithTheOthers) {
  Seed("[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n"
       "1 | 13800138000 | before\n"
       "2 | 13800138001 | \u20ac\u738b\ue000\ue234\ue4c6\n"
       "3 | 13800138002 | after\n");
  StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(Column("c_orcontent"), "before|" + Gbk(u8"\u20ac\u738b\ue000\ue234\ue4c6") + "|after");
  EXPECT_EQ(MarkInFile(), 3);
  StopAll();
}

TEST_P(ReceiveWorkerTest, ABacklogTakesPassesOfFiftyAndARestartResumesAfterTheMark) {
  Uplinks(1, 120);
  StartWorker();
  for (const int64_t expected : {50, 100, 120}) {
    ASSERT_TRUE(BetweenPasses());
    EXPECT_EQ(Handed(), expected);
    EXPECT_EQ(MarkInFile(), expected);
    NextPass();
  }
  StopAll();
  workers_.clear();

  // A restart from the file hands over only what came after the mark.
  Uplinks(121, 125);
  config_->Load();
  StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(Handed(), 125);
  EXPECT_EQ(std::stoll(Scalar(*platform_, "select count(distinct c_mobile) from tsms_uplink")), 125);
  StopAll();
}

TEST_P(ReceiveWorkerTest, NegativeMarkRefusesToRunWithoutOpeningADatabase) {
  Channel().UpSMSSeq.store(-1);
  Channel().ConnStr = "DRIVER={nonexistent};";
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return worker.RunState() == kRunStateEnded; }));
  std::vector<std::string> texts;
  for (const auto& l : test::TakeScreen(*kit_)) texts.push_back(l.second);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       Gbk(u8"[MORV通道11接收线程]开始运行"),
                       Gbk(u8"[MORV通道11接收线程]上行短信的处理序列号未更改，请修改配置文件的UpSMSSeq值后再接收上行短信！"),
                       Gbk(u8"[MORV通道11接收线程]退出")}));
}

TEST_P(ReceiveWorkerTest, ARowThePlatformRefusesIsGivenUpCountedAndTheRestGoOn) {
  if (IsPostgres()) {
    Exec(*platform_, "alter table tsms_uplink add constraint refuse_bad check (c_orcontent <> 'BAD')");
  } else {
    Exec(*platform_,
         "create trigger refuse_bad before insert on tsms_uplink when new.c_orcontent = 'BAD' "
         "begin select raise(abort, 'refused by the platform'); end");
  }
  Seed("[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n"
       "5 | 13800138005 | ok\n6 | 13800138006 | BAD\n7 | 13800138007 | ok\n");
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(Column("c_mobile"), "13800138005|13800138007");
  EXPECT_EQ(worker.UpCount(), 2);
  EXPECT_EQ(worker.FailCount(), 1);
  EXPECT_EQ(MarkInFile(), 7);
  bool reported = false;
  for (const auto& l : test::TakeScreen(*kit_))
    reported = reported || l.second.rfind(Gbk(u8"[MORV通道11接收线程]处理上行短信出错："), 0) == 0;
  EXPECT_TRUE(reported);
  StopAll();
}

// doUp dies with its connection: the row is not recorded, the connection is
// restored, and the next pass hands the same row over again.
TEST_P(ReceiveWorkerTest, ALostPlatformConnectionOnDoUpRetriesTheRowNextPass) {
  if (!IsPostgres()) GTEST_SKIP() << "sessions are killed on the server";
  Exec(*platform_, "create sequence kill_once");
  Exec(*platform_,
       "create function kill_on_insert() returns trigger language plpgsql as $$ begin "
       "if new.c_orcontent = 'KILL' and nextval('kill_once') = 1 then "
       "perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $$");
  Exec(*platform_,
       "create trigger kill_on_insert before insert on tsms_uplink for each row "
       "execute function kill_on_insert()");
  Seed("[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n"
       "5 | 13800138005 | ok\n6 | 13800138006 | KILL\n7 | 13800138007 | ok\n");
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(MarkInFile(), 5) << "the mark stays before the row that was not taken";
  NextPass();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(MarkInFile(), 7);
  EXPECT_EQ(Column("c_orcontent"), "ok|KILL|ok");
  EXPECT_EQ(worker.FailCount(), 0);
  bool restored = false;
  for (const auto& l : test::TakeScreen(*kit_))
    restored = restored || l.second == Gbk(u8"[MORV通道11接收线程]重连客服数据库成功");
  EXPECT_TRUE(restored);
  StopAll();
}

TEST_P(ReceiveWorkerTest, ALostGatewayConnectionEndsThePassAndIsRestored) {
  if (!IsPostgres()) GTEST_SKIP() << "sessions are killed on the server";
  Uplinks(1, 3);
  StartWorker();
  ASSERT_TRUE(BetweenPasses());
  Scalar(*gateway_,
         "select count(pg_terminate_backend(pid)) from pg_stat_activity "
         "where datname = current_database() and pid <> pg_backend_pid()");
  Uplinks(4, 6);
  NextPass();  // this pass finds the connection gone and restores it
  ASSERT_TRUE(BetweenPasses());  // the pass that restored the connection
  NextPass();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(MarkInFile(), 6);
  EXPECT_EQ(Handed(), 6);
  bool restored = false;
  for (const auto& l : test::TakeScreen(*kit_))
    restored = restored || l.second == Gbk(u8"[MORV通道11接收线程]重连SP数据库成功");
  EXPECT_TRUE(restored);
  StopAll();
}

// The platform refuses every write for a while (a read-only database, or
// another writer holding the SQLite file): no uplink is given up. Each pass
// tries the first waiting row again and reports it; when the refusal ends,
// every row is handed over once, in order.
TEST_P(ReceiveWorkerTest, APlatformThatRefusesWritesForAWhileLosesNoUplink) {
  const std::string platform = IsPostgres() ? dbs_->platform() : test::BusyTimeoutOf(dbs_->platform(), 50);
  kit::HostOptions o;
  o.platform_connection = platform;
  o.user_name = "operator";
  kit_ = std::make_unique<kit::HostKit>(o);
  Uplinks(1, 3);
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(BetweenPasses());
  ASSERT_EQ(MarkInFile(), 3);

  auto refusal = std::make_unique<test::WriteRefusal>(*platform_, !IsPostgres(), platform);
  Uplinks(4, 6);
  for (int pass = 0; pass < 3; ++pass) {
    NextPass();
    ASSERT_TRUE(BetweenPasses());
    EXPECT_EQ(MarkInFile(), 3) << "pass " << pass;
  }
  EXPECT_EQ(worker.RefusedCount(), 3) << "one refusal a pass, of row 4";
  EXPECT_EQ(worker.PlatformCallWatch().RefusalsInARow(), 3) << "the stall watchdog sees it";
  EXPECT_EQ(worker.FailCount(), 0);
  // The first pass after the end hands the rows over: a session that began
  // read-only is not kept.
  refusal->Lift();
  NextPass();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(MarkInFile(), 6);
  EXPECT_EQ(Column("c_mobile"), "13900001001|13900001002|13900001003|13900001004|13900001005|"
                                "13900001006");
  EXPECT_EQ(worker.PlatformCallWatch().RefusalsInARow(), 0);
  EXPECT_EQ(worker.FailCount(), 0);
  int refused_lines = 0;
  for (const auto& l : test::TakeScreen(*kit_))
    if (l.second.rfind(Gbk(u8"[MORV通道11接收线程]处理上行短信出错："), 0) == 0) ++refused_lines;
  EXPECT_EQ(refused_lines, 3) << "every refusal is reported";
  StopAll();
}

// A hand-over refused with a "not now" class is tried again at the next
// pass; one refused for the row's own data is given up as before.
TEST_P(ReceiveWorkerTest, RefusalsAreRetriedAndDataErrorsGivenUp) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite raises no SQLSTATE of its own choosing";
  const char* codes[] = {"40P01", "40001", "53100", "55P03", "22001", "23505", "P0001"};
  std::string seed = "[tlv_deliver_kestrovan]\nnumseqid | vc2srcmobile | vc2content\n";
  for (int i = 0; i < 7; ++i) {
    Exec(*platform_, std::string("create sequence once_") + codes[i]);
    seed += std::to_string(i + 1) + " | 1380013800" + std::to_string(i + 1) + " | " + codes[i] + "\n";
  }
  // Each code is raised at the first hand-over of its row only.
  Exec(*platform_,
       "create function refuse_once() returns trigger language plpgsql as $$ begin "
       "if nextval(('once_' || new.c_orcontent)::regclass) = 1 then "
       "raise exception 'refused: %', new.c_orcontent using errcode = new.c_orcontent; "
       "end if; return new; end $$");
  Exec(*platform_,
       "create trigger refuse_once before insert on tsms_uplink for each row "
       "execute function refuse_once()");
  Seed(seed);
  TReceiveThreadMORV& worker = StartWorker();
  // Four refusals, one a pass; the fifth pass hands row 4 over and gives
  // rows 5 to 7 up.
  for (int pass = 1; pass <= 5; ++pass) {
    ASSERT_TRUE(BetweenPasses());
    EXPECT_EQ(MarkInFile(), pass < 5 ? pass - 1 : 7) << "pass " << pass;
    NextPass();
  }
  EXPECT_EQ(Column("c_orcontent"), "40P01|40001|53100|55P03");
  EXPECT_EQ(worker.UpCount(), 4);
  EXPECT_EQ(worker.RefusedCount(), 4);
  EXPECT_EQ(worker.FailCount(), 3);
  StopAll();
}

TEST_P(ReceiveWorkerTest, SeveralChannelsSavingAtOnceKeepEveryMark) {
  Uplinks(1, 40);
  for (int c = 0; c < 3; ++c) StartWorker(c);
  ASSERT_TRUE(BetweenPasses(3));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(MarkInFile(c), 40) << "channel " << c;
  EXPECT_EQ(Handed(), 120);
  StopAll();
}

// A gateway in SQL_ASCII keeps the bytes it is given: a text ending in
// half a character fails alone at a platform that converts, and the rows
// around it arrive.
class AsciiGatewayTest : public ReceiveWorkerTest {};

TEST_P(AsciiGatewayTest, ARowEndingInALoneLeadByteDelaysNothing) {
  test::AsciiDatabase ascii(*server_, sim::StandIn::kGateway);
  Channel().ConnStr = ascii.ConnectionString();
  TDbConnection gateway(ascii.ConnectionString());
  TDbQuery put(gateway);
  put.SetSql("insert into tlv_deliver_kestrovan (numseqid, vc2srcmobile, vc2content) "
             "values (?, '13900001111', ?)");
  const char* texts[] = {"before", "abc\x81", "after"};
  for (int i = 0; i < 3; ++i) {
    put.ClearParams();
    put.AddInt32(i + 1);
    put.AddString(texts[i]);
    put.ExecSql();
  }
  TReceiveThreadMORV& worker = StartWorker();
  ASSERT_TRUE(BetweenPasses());
  EXPECT_EQ(Column("c_orcontent"), "before|after");
  EXPECT_EQ(worker.UpCount(), 2);
  EXPECT_EQ(MarkInFile(), 3);
  bool reported = false;
  for (const auto& line : test::TakeScreen(*kit_)) {
    reported = reported || line.second.find(Gbk(u8"处理上行短信出错：parameter 1 (p_orcontent) is no "
                                                u8"GBK text: the bytes from offset 3 are no "
                                                u8"character (SQLSTATE 22021")) != std::string::npos;
  }
  EXPECT_TRUE(reported);
  StopAll();
}

INSTANTIATE_TEST_SUITE_P(Engines, AsciiGatewayTest, ::testing::Values(test::Engine::kPostgres),
                         test::EngineName);

// A free while a worker runs leaves it with an owner: it is asked to stop,
// kept, and reclaimed by the next free, start or unload.
TEST_P(ReceiveWorkerTest, FreeWhileRunningKeepsTheWorkerUntilItIsReclaimed) {
  scoped_clock_.reset();
  clock_ = std::make_unique<VirtualClock>(LocalDateTime{2026, 12, 22, 10, 0, 0, 0});
  scoped_clock_ = std::make_unique<test::ScopedClock>(clock_.get());  // auto-advance
  ReceiveSide& side = ReceiveSide::Instance();
  side.Start(kit_->Context());
  ASSERT_TRUE(Eventually([&] { return side.GetUpCount() == 0 && side.IsRun(); }));
  side.Free();
  EXPECT_FALSE(side.IsRun()) << "no manager any more";
  side.ReclaimOrphans();
  EXPECT_EQ(side.OrphanCount(), 0);
  int exits = 0;
  for (const auto& l : test::TakeScreen(*kit_))
    if (l.second == Gbk(u8"[MORV通道11接收线程]退出")) ++exits;
  EXPECT_EQ(exits, 1);
}

SPMORV_FOR_EACH_ENGINE(ReceiveWorkerTest);

}  // namespace
}  // namespace spmorv
