// The send side against a database that refuses for a while (read-only,
// a held lock, a deadlock): every message reaches the gateway once and is
// archived once, and no taken row is left to its lease. An error of the
// row's own data is still given up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/run_state.h"
#include "faults/write_refusal.h"
#include "platform/text_encoding.h"
#include "send/send_thread_morv.h"
#include "send_fixture.h"

namespace spmorv {
namespace {

using test::Eventually;

class SendRefusalTest : public test::SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    if (IsSkipped()) return;
    // A writer behind a held SQLite lock gives up after about 100 ms.
    platform_string_ = IsPostgres() ? dbs_->platform() : test::BusyTimeoutOf(dbs_->platform(), 50);
    gateway_string_ = IsPostgres() ? dbs_->gateway() : test::BusyTimeoutOf(dbs_->gateway(), 50);
    kit::HostOptions o;
    o.platform_connection = platform_string_;
    o.user_name = "operator";
    o.split_len = 70;
    kit_ = std::make_unique<kit::HostKit>(o);
    channel_.ConnStr = gateway_string_;
  }

  void SeedMessages(int count) {
    std::string seed = "[tsms_sendwait]\nc_mobile | c_content | c_segment\n";
    for (int i = 0; i < count; ++i)
      seed += "139" + std::to_string(10000000 + i) + " | m" + std::to_string(i) + " | 0\n";
    Seed(seed);
  }

  std::unique_ptr<TSendThreadMORV> StartWorker() {
    return std::make_unique<TSendThreadMORV>(kit_->Context(), &channel_, 1);
  }

  static void StopAndWait(TSendThreadMORV& worker) {
    worker.Terminate();
    ASSERT_TRUE(Eventually([&] { return worker.RunState() == kRunStateEnded; }));
  }

  int64_t GatewayTexts() { return Count(*gateway_, "select count(*) from tl_imt_sms_content"); }

  // Every one of `count` messages went to the gateway once (text and
  // recipient) and was archived once; nothing waits, is taken or failed.
  void ExpectEachSentAndArchivedOnce(int count) {
    EXPECT_EQ(GatewayTexts(), count);
    EXPECT_EQ(Count(*gateway_, "select count(distinct vc2content) from tl_imt_sms_content"), count);
    EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sendlist"), count);
    EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendarchive"), count);
    EXPECT_EQ(Count(*platform_, "select count(distinct c_content) from tsms_sendarchive"), count);
    EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendwait"), 0);
  }

  int ScreenLinesWith(const std::string& gbk_text) {
    ScreenHas(gbk_text);
    int n = 0;
    for (const auto& s : screen_)
      if (s.find(gbk_text) != std::string::npos) ++n;
    return n;
  }

  std::string platform_string_;
  std::string gateway_string_;
};

// The platform refuses every write in the middle of a batch: parts that
// reached the gateway are archived after the refusal, the rest of the
// batch is re-queued then, and nothing goes to the gateway meanwhile.
TEST_P(SendRefusalTest, APlatformRefusingWritesWhileSendingLosesAndDuplicatesNothing) {
  constexpr int kMessages = 1000;
  SeedMessages(kMessages);
  channel_.FetchCnt = 500;
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return GatewayTexts() >= 1; }));
  auto refusal = std::make_unique<test::WriteRefusal>(*platform_, !IsPostgres(), platform_string_);
  ASSERT_TRUE(Eventually([&] { return worker->RefusedCount() >= 5; }));
  const int64_t sent_while_refused = GatewayTexts();
  ASSERT_TRUE(Eventually([&] { return worker->RefusedCount() >= 10; }));
  EXPECT_EQ(GatewayTexts(), sent_while_refused) << "nothing is sent that cannot be recorded";
  EXPECT_GT(worker->PlatformCallWatch().RefusalsInARow(), 0) << "the stall watchdog sees it";
  EXPECT_LT(sent_while_refused, kMessages);
  refusal->Lift();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }, 120));
  EXPECT_EQ(worker->HeldWriteBacks(), 0);
  EXPECT_EQ(worker->PlatformCallWatch().RefusalsInARow(), 0);
  StopAndWait(*worker);
  ExpectEachSentAndArchivedOnce(kMessages);
  EXPECT_GE(ScreenLinesWith(Gbk(u8"[MORV通道7发送线程1]")), 10) << "every refusal is reported";
}

// The gateway refuses every write for a while: each part that could not be
// written is re-queued on the platform and sent once the refusal ends.
TEST_P(SendRefusalTest, AGatewayRefusingWritesWhileSendingLosesAndDuplicatesNothing) {
  constexpr int kMessages = 300;
  SeedMessages(kMessages);
  // Under the virtual clock a part is re-queued many times in a second.
  Exec(*platform_, "update tsms_parameter set c_value = '100000' where c_item = 'ReSendLimit'");
  channel_.FetchCnt = 100;
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return GatewayTexts() >= 1; }));
  auto refusal = std::make_unique<test::WriteRefusal>(*gateway_, !IsPostgres(), gateway_string_);
  ASSERT_TRUE(Eventually([&] { return worker->RefusedCount() >= 20; }));
  refusal->Lift();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }, 120));
  StopAndWait(*worker);
  ExpectEachSentAndArchivedOnce(kMessages);
}

// Each archive call is refused once with a "not now" class: the call is
// made again before the next part (or at the head of the next pass for the
// last one), so each part goes to the gateway once and is archived once.
// An archive refused by the platform's own verdict on the row is given up.
TEST_P(SendRefusalTest, ArchivesRefusedForAMomentAreMadeAgainAndAVerdictIsGivenUp) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite raises no SQLSTATE of its own choosing";
  const char* codes[] = {"P0001", "25006", "40P01", "40001", "53100", "55P03"};
  std::string seed = "[tsms_sendwait]\nc_mobile | c_content | c_segment\n";
  for (int i = 0; i < 6; ++i) {
    Exec(*platform_, std::string("create sequence once_") + codes[i]);
    seed += "1390000000" + std::to_string(i) + " | " + codes[i] + " | 0\n";
  }
  Exec(*platform_,
       "create function refuse_once() returns trigger language plpgsql as $$ begin "
       "if nextval(('once_' || new.c_content)::regclass) = 1 then "
       "raise exception 'refused: %', new.c_content using errcode = new.c_content; "
       "end if; return new; end $$");
  Exec(*platform_,
       "create trigger refuse_once before insert on tsms_sendarchive for each row "
       "execute function refuse_once()");
  Seed(seed);
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] {
    return Count(*platform_, "select count(*) from tsms_sendarchive") == 5 &&
           worker->HeldWriteBacks() == 0;
  }));
  StopAndWait(*worker);
  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sms_content"), 6);
  EXPECT_EQ(Count(*gateway_, "select count(distinct vc2content) from tl_imt_sms_content"), 6);
  TDbQuery q(*platform_);
  q.SetSql("select c_content from tsms_sendarchive order by l_serialno");
  q.Open();
  std::string archived;
  for (; !q.Eof(); q.Next()) archived += q.AsString(0) + "|";
  EXPECT_EQ(archived, "25006|40P01|40001|53100|55P03|");
  EXPECT_EQ(worker->RefusedCount(), 5);
  // The verdict on the row is final: it stays taken, as before.
  EXPECT_EQ(Scalar(*platform_, "select c_content from tsms_sendwait where c_state = '1'"), "P0001");
  EXPECT_EQ(ScreenLinesWith(Gbk(u8"[MORV通道7发送线程1]归档已发短信出错：")), 6);
}

// In an announcement's archive walk, a row's archive refused once holds it
// and the rows after it; the next part makes them first, in order, and the
// walk of the last part finishes at the head of the next pass.
TEST_P(SendRefusalTest, AnAnnouncementWalkRefusedForAMomentArchivesEveryRowOnce) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite raises no SQLSTATE of its own choosing";
  channel_.SendType = 2;
  const std::string text(80, 'n');  // two parts: 70 and 10
  std::string seed = "[tsms_sendwait]\nc_mobile | c_content | c_segment | c_notice | l_noticeid\n";
  for (int i = 1; i <= 4; ++i) seed += "1380013800" + std::to_string(i) + " | " + text + " | 0 | 1 | 5\n";
  Seed(seed);
  Exec(*platform_, "create sequence once_first");
  Exec(*platform_, "create sequence once_last");
  // Row 2 of part 1 and row 3 of part 2 are refused once each.
  Exec(*platform_,
       "create function refuse_once() returns trigger language plpgsql as $$ begin "
       "if (new.l_order = 1 and new.c_mobile = '13800138002' and nextval('once_first') = 1) or "
       "(new.l_order = 2 and new.c_mobile = '13800138003' and nextval('once_last') = 1) then "
       "raise exception 'deadlock' using errcode = '40P01'; "
       "end if; return new; end $$");
  Exec(*platform_,
       "create trigger refuse_once before insert on tsms_sendarchive for each row "
       "execute function refuse_once()");
  auto worker = StartWorker();
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0 && worker->HeldWriteBacks() == 0; }));
  StopAndWait(*worker);
  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sms_content"), 2);
  EXPECT_EQ(Count(*gateway_, "select count(*) from tl_imt_sendlist"), 8);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendarchive"), 8);
  EXPECT_EQ(Count(*platform_, "select count(distinct l_serialno || '.' || l_order) from tsms_sendarchive"), 8);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_sendwait"), 0);
  EXPECT_EQ(worker->SentCount(), 8);
  EXPECT_EQ(worker->RefusedCount(), 2);
}

SPMORV_FOR_EACH_ENGINE(SendRefusalTest);

}  // namespace
}  // namespace spmorv
