// The send side on real databases: messages flow from the platform's
// waiting table, shaped, into the gateway's tables, and are archived or
// re-queued; one test body per behaviour, on PostgreSQL and SQLite.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "common/run_state.h"
#include "platform/text_encoding.h"
#include "send/pipe_send.h"
#include "send/send_thread_morv.h"
#include "send_fixture.h"

namespace spmorv {
namespace {

using test::Eventually;
using test::SendFixture;

std::string Utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class SendWorkerTest : public SendFixture {
 protected:
  std::unique_ptr<TSendThreadMORV> StartWorker(int thread_no = 1) {
    return std::make_unique<TSendThreadMORV>(kit_->Context(), &channel_, thread_no);
  }

  static void StopAndWait(TSendThreadMORV& worker) {
    worker.Terminate();
    ASSERT_TRUE(Eventually([&] { return worker.RunState() == kRunStateEnded; }));
  }

  // Column `col` of `table` ordered by `order`, joined with '|'.
  std::string Column(TDbConnection& conn, const std::string& col, const std::string& table,
                     const std::string& order) {
    TDbQuery q(conn);
    q.SetSql("select " + col + " from " + table + " order by " + order);
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) out += (out.empty() ? "" : "|") + q.AsString(0);
    return out;
  }
};

TEST_P(SendWorkerTest, BatchFlowsEndToEndWithExactRowsAndArchiveCalls) {
  const std::string chinese = Repeat(Utf8(u8"字"), 150);  // no break mark: 70, 70, 10
  Seed("[tsms_parameter]\nc_item | c_value\nSmsSignLen | \" 8 \"\n"
       "[tsms_sendwait]\n"
       "c_mobile | c_content | c_segment | c_limmitdatebegin | c_limmitdateend\n"
       "13800138000 | It's ok | 0 | NULL | NULL\n"
       "13000130000 | " + chinese + " | 1 | 2026-12-24 | 2026-12-25\n");
  auto worker = StartWorker();
  EXPECT_EQ(worker->SignLen(), 8);
  EXPECT_EQ(worker->SegmentFilter(), "0,1,2,");
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  StopAndWait(*worker);
  EXPECT_EQ(worker->SentCount(), 4);

  const std::string z70 = Utf8ToGbk(Repeat(Utf8(u8"字"), 70));
  const std::string z10 = Utf8ToGbk(Repeat(Utf8(u8"字"), 10));
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"),
            "It's ok|" + z70 + "|" + z70 + "|" + z10);
  EXPECT_EQ(Column(*gateway_, "numprodid || ',' || nummessageformat || ',' || numsendmethod",
                   "tl_imt_sms_content", "numcontentid"),
            "401,32,1|401,32,1|401,32,1|401,32,1");
  EXPECT_EQ(Column(*gateway_, "vc2sourcenun || vc2branchcode", "tl_imt_sms_content",
                   "numcontentid"),
            "106'570'01|106'570'01|106'570'01|106'570'01");
  EXPECT_EQ(Column(*gateway_, "datstart", "tl_imt_sms_content", "numcontentid"),
            "2026-12-22 00:00:00|2026-12-24 00:00:00|2026-12-24 00:00:00|2026-12-24 00:00:00");
  EXPECT_EQ(Column(*gateway_, "datend", "tl_imt_sms_content", "numcontentid"),
            "2026-12-25 23:59:59|2026-12-25 23:59:59|2026-12-25 23:59:59|2026-12-25 23:59:59");
  EXPECT_EQ(Column(*gateway_, "l.vc2mobile", "tl_imt_sendlist l join tl_imt_sms_content c on "
                   "c.numcontentid = l.numcontentid", "c.numcontentid"),
            "13800138000|13000130000|13000130000|13000130000");

  // One archive call per part, the text as shaped (its quote single).
  EXPECT_EQ(Column(*platform_, "l_order || ',' || c_del || ',' || l_splitcount || ',' || c_user",
                   "tsms_sendarchive", "l_archiveid"),
            "1,1,1,operator|1,0,1,operator|2,0,1,operator|3,1,1,operator");
  EXPECT_EQ(Column(*platform_, "c_content", "tsms_sendarchive", "l_archiveid"),
            "It's ok|" + z70 + "|" + z70 + "|" + z10);
  EXPECT_EQ(Count(*platform_, "select count(distinct l_sendserial) from tsms_sendarchive"), 4);

  EXPECT_TRUE(ScreenHas(Gbk(u8"[MORV通道7发送线程1]开始运行")));
  EXPECT_TRUE(ScreenHas(Gbk(u8"[MORV通道7发送线程1]连接SP数据库成功.")));
  EXPECT_TRUE(ScreenHas(Gbk(u8"[MORV通道7发送线程1]退出")));
}

// The euro sign and the user-defined areas, which a server's own GBK
// table lacks, in a batch with plain messages.
TEST_P(SendWorkerTest, AMessageHoldingCharactersTheServersTableLacksGoesOutWithItsBatch) {
  const std::string rare = Utf8(u8"尊敬的王\u20ac\ue000\ue234\ue4c6先生：您好");
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment\n"
       "13800138000 | before | 0\n"
       "13800138001 | " + rare + " | 0\n"
       "13800138002 | after | 0\n");
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  StopAndWait(*worker);
  EXPECT_EQ(worker->SentCount(), 3);
  const std::string expected = "before|" + Utf8ToGbk(rare) + "|after";
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"), expected);
  EXPECT_EQ(Column(*platform_, "c_content", "tsms_sendarchive", "l_archiveid"), expected);
}

TEST_P(SendWorkerTest, LongMessagesAndAdvertisementsReachTheArchive) {
  channel_.UseLong = 1;  // long messages for China Mobile
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment | c_addadvert\n"
       "13800138000 | " + Repeat("a", 100) + " | 0 | 1\n"
       "13000130000 | " + Repeat("b", 100) + " | 1 | 0\n");
  kit::HostOptions o;
  o.platform_connection = dbs_->platform();
  o.adverts = {{u"AD", ""}};
  kit_ = std::make_unique<kit::HostKit>(o);
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  StopAndWait(*worker);
  // The mobile number gets one long part with the advertisement; the
  // unicom number two ordinary parts.
  EXPECT_EQ(Column(*platform_, "l_order || ',' || l_splitcount || ',' || c_adcontent",
                   "tsms_sendarchive", "l_archiveid"),
            "1,2,AD|1,1,|2,1,");
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"),
            Repeat("a", 100) + "AD|" + Repeat("b", 70) + "|" + Repeat("b", 30));
}

// Characters of the user-defined areas, where firms keep the rare
// characters of customers' names, are one character of two bytes from the
// platform's row to the gateway's: "尊敬的王<AA A1>先生：" and 62 more
// characters are one SMS, a numbered cut keeps AA A1 whole, the
// advertisement room counts it once, and so does a long message.
TEST_P(SendWorkerTest, UserDefinedCharactersReachTheGatewayWhole) {
  channel_.UseLong = 1;  // long messages for China Mobile
  const std::string greeting = Utf8(u8"尊敬的王\uE000先生：");
  const std::string han = Repeat(Utf8(u8"字"), 10);
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment | c_addadvert\n"
       "13000130000 | " + greeting + Repeat(han, 6) + Utf8(u8"字字") + " | 0 | 0\n"
       "13000130001 | " + Repeat(han, 6) + Utf8(u8"字字字\uE000，\uE234\uE4C6") + han + " | 0 | 0\n"
       "13000130002 | " + greeting + Repeat(han, 5) + Utf8(u8"字字") + " | 0 | 1\n"
       "13800138000 | " + greeting + Repeat(han, 6) + Utf8(u8"字字字") + " | 0 | 0\n");
  kit::HostOptions o;
  o.platform_connection = dbs_->platform();
  o.user_name = "operator";
  o.split_len = 70;
  o.page_numbering = true;
  o.page_number_format = u"(m/n)";
  o.adverts = {{GbkToUtf16(Gbk(u8"十二个字的广告一二三四五")), ""},
               {u"\uE000" + GbkToUtf16(Gbk(u8"九个字的广告一二三")), ""}};
  kit_ = std::make_unique<kit::HostKit>(o);
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  StopAndWait(*worker);

  const std::string g = Gbk(u8"尊敬的王\uE000先生：");
  const std::string z = Utf8ToGbk(Utf8(u8"字"));
  const std::string advert = Gbk(u8"\uE000九个字的广告一二三");
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"),
            g + Repeat(z, 62) + "|" +
                // 65 characters of room after "(1/2)": the cut falls after
                // the comma that follows AA A1.
                "(1/2)" + Repeat(z, 63) + Gbk(u8"\uE000，") + "|" +
                "(2/2)" + Gbk(u8"\uE234\uE4C6") + Repeat(z, 10) + "|" +
                g + Repeat(z, 52) + advert + "|" +
                g + Repeat(z, 63));
  EXPECT_EQ(Column(*platform_, "c_mobile || ',' || l_order || ',' || l_splitcount", "tsms_sendarchive",
                   "l_archiveid"),
            "13000130000,1,1|13000130001,1,1|13000130001,2,1|13000130002,1,1|13800138000,1,2");
  EXPECT_EQ(Column(*platform_, "c_adcontent", "tsms_sendarchive where c_mobile = '13000130002'",
                   "l_archiveid"),
            advert);
}

TEST_P(SendWorkerTest, FullGatewayQueueHoldsTheFetchBack) {
  channel_.QueueLength = 2;
  Seed("[tl_imt_sms_content]\nnumcontentid | vc2content | numstate\n"
       "900001 | x | 0\n900002 | y | 0\n900003 | z | 0\n"
       "[tsms_sendwait]\nc_mobile | c_content | c_segment\n13800138000 | held | 0\n");
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] {
    return ScreenHas(Gbk(u8"[MORV通道7发送线程1]SP待发短信数量已达到上限，暂时不能发送短信."));
  }));
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendwait where c_state = '0'"), 1);
  // The gateway sends one: 2 waiting is not over the limit.
  Exec(*gateway_, "update tl_imt_sms_content set numstate = 1 where numcontentid = 900001");
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  StopAndWait(*worker);
  EXPECT_EQ(worker->SentCount(), 1);
}

TEST_P(SendWorkerTest, AnnouncementSendsOneTextToTheWholeBatch) {
  channel_.SendType = 2;
  const std::string text = Repeat("n", 80);  // two parts: 70 and 10
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment | c_notice | l_noticeid\n"
       "13800138001 | " + text + " | 0 | 1 | 5\n"
       "13800138002 | " + text + " | 0 | 1 | 5\n"
       "13800138003 | " + text + " | 0 | 1 | 5\n"
       "[tsms_sendwait]\nc_mobile | c_content | c_segment\n13800138009 | single | 0\n");
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] {
    return Count(*platform_, "select count(*) from tsms_sendwait where c_notice = '1'") == 0;
  }));
  StopAndWait(*worker);
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"),
            Repeat("n", 70) + "|" + Repeat("n", 10));
  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sendlist"), 6);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendarchive"), 6);
  EXPECT_EQ(Count(*platform_, "select count(distinct l_serialno) from tsms_sendarchive"), 3);
  EXPECT_EQ(worker->SentCount(), 6);
  // Announcement channels take announcements only.
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendwait where c_state = '0'"), 1);
}

TEST_P(SendWorkerTest, EmptyCarrierFilterIsReportedAndTheWorkerKeepsRunning) {
  channel_.SendMobile = channel_.SendUnicome = channel_.SendTelecom = false;
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually(
      [&] { return ScreenHas(Gbk(u8"[MORV通道7发送线程1]请先选择要发送的手机号码类型再发送短信！")); }));
  EXPECT_NE(worker->RunState(), kRunStateEnded);
  StopAndWait(*worker);
}

TEST_P(SendWorkerTest, UnreadableSignatureLengthRefusesTheWorker) {
  Seed("[tsms_parameter]\nc_item | c_value\nSmsSignLen | abc\n");
  EXPECT_THROW(StartWorker(), std::exception);
  Exec(*platform_, "update tsms_parameter set c_value = '' where c_item = 'SmsSignLen'");
  EXPECT_THROW(StartWorker(), std::exception);
}

TEST_P(SendWorkerTest, ManyWorkersOnManyChannelsNeverSendAMessageTwice) {
  std::string seed = "[tsms_sendwait]\nc_mobile | c_content | c_segment\n";
  constexpr int kMessages = 240;
  for (int i = 0; i < kMessages; ++i)
    seed += "139" + std::to_string(10000000 + i) + " | m" + std::to_string(i) + " | 0\n";
  Seed(seed);
  TSPMORV channels;
  for (int c = 0; c < 2; ++c) {
    TSPMORVItem* item = channels.Add();
    item->Assign(channel_);
    item->PipeNO = c + 1;
    item->SendThreadCnt = 3;
    item->FetchCnt = 20;
  }
  TPipeSend manager(kit_->Context());
  manager.Start(channels);
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }, 120));
  manager.Stop();
  ASSERT_TRUE(Eventually([&] { return !manager.IsRun(); }));
  EXPECT_EQ(manager.GetSendCount(), kMessages);
  manager.FreeThreads();
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendarchive"), kMessages);
  EXPECT_EQ(Count(*platform_, "select count(distinct l_serialno) from tsms_sendarchive"), kMessages);
  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sms_content"), kMessages);
}

// A connection killed under a running batch (as an administrator or a
// server restart does) is recovered; every message ends in the gateway and
// the archive exactly once.
TEST_P(SendWorkerTest, KilledConnectionsMidBatchLoseAndDuplicateNothing) {
  if (!IsPostgres()) GTEST_SKIP() << "sessions are killed on the server";
  constexpr int kMessages = 300;
  std::string seed = "[tsms_sendwait]\nc_mobile | c_content | c_segment\n";
  for (int i = 0; i < kMessages; ++i)
    seed += "139" + std::to_string(10000000 + i) + " | m" + std::to_string(i) + " | 0\n";
  Seed(seed);
  channel_.FetchCnt = 40;
  auto worker = StartWorker();
  const std::string kill_others =
      "select count(pg_terminate_backend(pid)) from pg_stat_activity "
      "where datname = current_database() and pid <> pg_backend_pid()";
  ASSERT_TRUE(Eventually([&] { return Count(*platform_, "select count(*) from tsms_sendarchive") >= 60; }));
  Scalar(*gateway_, kill_others);
  ASSERT_TRUE(Eventually([&] { return Count(*platform_, "select count(*) from tsms_sendarchive") >= 150; }));
  Scalar(*platform_, kill_others);
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }, 120));
  StopAndWait(*worker);

  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sms_content"), kMessages);
  EXPECT_EQ(Count(*gateway_, "select count(distinct vc2content) from tl_imt_sms_content"), kMessages);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendarchive"), kMessages);
  EXPECT_EQ(Count(*platform_, "select count(distinct c_content) from tsms_sendarchive"), kMessages);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendwait"), 0) << "nothing failed";
  EXPECT_TRUE(ScreenHas(Gbk(u8"[MORV通道7发送线程1]重连SP数据库成功.")));
  EXPECT_TRUE(ScreenHas(Gbk(u8"[MORV通道7发送线程1]重连客服数据库成功.")));
}

// The manager's start builds workers half a second apart; a stop that
// comes in the middle reaches the workers built after it too, and a free
// while workers run does nothing.
TEST_P(SendWorkerTest, StopDuringStartReachesEveryWorkerAndFreeWaitsForTheEnd) {
  test::VirtualClock manual({2026, 12, 22, 10, 0, 0, 0}, test::VirtualClock::Mode::kManual);
  test::ScopedClock scoped(&manual);
  TSPMORV channels;
  TSPMORVItem* item = channels.Add();
  item->Assign(channel_);
  item->SendThreadCnt = 3;
  TPipeSend manager(kit_->Context());
  std::atomic<bool> started{false};
  std::thread start([&] {
    manager.Start(channels);
    started.store(true);
  });
  // Time only passes when this test moves it; whatever happens below, the
  // start thread is driven to its end before it is joined.
  auto drive_until = [&](const std::function<bool()>& done) {
    return Eventually([&] {
      if (done()) return true;
      manual.Advance(100);
      return false;
    });
  };

  // The first worker joins the list after its half-second pause and runs.
  EXPECT_TRUE(drive_until([&] { return manager.IsRun(); }));
  manager.FreeThreads();  // a worker runs: nothing happens
  EXPECT_TRUE(manager.IsRun());
  // Workers two and three are built or appended after this stop.
  manager.Stop();
  EXPECT_TRUE(drive_until([&] { return started.load() && !manager.IsRun(); }));
  drive_until([&] { return started.load(); });
  start.join();
  manager.FreeThreads();
  int exits = 0;
  for (const auto& line : test::TakeScreen(*kit_))
    if (line.second.find(Gbk(u8"退出")) != std::string::npos) ++exits;
  EXPECT_EQ(exits, 3);
  EXPECT_FALSE(manager.IsRun());
}

SPMORV_FOR_EACH_ENGINE(SendWorkerTest);

}  // namespace
}  // namespace spmorv
