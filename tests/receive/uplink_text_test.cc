// Uplink texts that a server's own GBK table lacks, and bytes that are no
// GBK at all, never hold up the rows around them: each row arrives at
// doUp as it was stored, or fails alone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/run_state.h"
#include "config/morv_config.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "receive/receive_side.h"
#include "receive/receive_thread_morv.h"
#include "support/ascii_database.h"
#include "support/log_lines.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv {
namespace {

// Polls the machine's steady clock every 10 ms, so the fixture's virtual clock has no effect on
// the timeout. The last call of done counts a condition that came true during the final sleep.
bool Eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class UplinkTextTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The base SetUp can skip the test, and GTEST_SKIP there returns only from that function, so
    // this one has to stop by itself.
    if (IsSkipped()) return;
    clock_ = std::make_unique<test::VirtualClock>();  // the pauses between passes run at once
    scoped_clock_ = std::make_unique<test::ScopedClock>(clock_.get());
    kit::HostOptions o;
    o.platform_connection = dbs_->platform();
    o.user_name = "operator";
    kit_ = std::make_unique<kit::HostKit>(o);
    config_ = std::make_unique<TSPMORVConfig>(home_.File("MORV.ini"));
    channel_ = config_->List().Add();
    channel_->PipeNO = 11;
    channel_->PipeName = "r";
    channel_->ConnStr = dbs_->gateway();
    channel_->UseReceive = true;
    channel_->UpSMSSeq.store(0);
    config_->Save();
    SetTheConfig(config_.get());
  }

  // The worker was given a raw pointer to the channel, so it has to end before the configuration
  // and the clock are taken away. After a skipped test there is no worker, hence the null check.
  void TearDown() override {
    if (worker_ != nullptr) {
      worker_->Terminate();
      EXPECT_TRUE(Eventually([&] { return worker_->RunState() == kRunStateEnded; }));
      worker_.reset();
    }
    SetTheConfig(nullptr);
    scoped_clock_.reset();
    DatabaseTest::TearDown();
  }

  static void PutUplinks(TDbConnection& gateway, const std::vector<std::string>& texts) {
    TDbQuery q(gateway);
    q.SetSql("insert into tlv_deliver_kestrovan (numseqid, vc2srcmobile, vc2content) "
             "values (?, '13900001111', ?)");
    // The sequence numbers start at 1, just above the channel's mark of 0: three texts get 1, 2
    // and 3, and ReceiveUpTo(3) waits for the last.
    for (size_t i = 0; i < texts.size(); ++i) {
      q.ClearParams();
      q.AddInt32(static_cast<int32_t>(i) + 1);
      q.AddString(texts[i]);
      q.ExecSql();
    }
  }

  // Runs a worker until the channel's mark reaches `seq`.
  void ReceiveUpTo(int32_t seq) {
    worker_ = std::make_unique<TReceiveThreadMORV>(kit_->Context(), channel_);
    // Waits for the mark and not for stored rows, because a row that fails moves the mark on but
    // leaves nothing in tsms_uplink. A failed assertion here leaves only this helper; the test
    // itself goes on.
    ASSERT_TRUE(Eventually([&] { return channel_->UpSMSSeq.load() >= seq; }));
  }

  std::vector<std::string> Handed() {
    TDbQuery q(*platform_);
    q.SetSql("select c_orcontent from tsms_uplink order by l_upid");
    q.Open();
    std::vector<std::string> texts;
    for (; !q.Eof(); q.Next()) texts.push_back(q.AsString(0));
    return texts;
  }

  // Members are destroyed in reverse order, so the scoped clock goes before the clock it points
  // to, and the worker before the configuration, channel and kit it uses.
  std::unique_ptr<test::VirtualClock> clock_;
  std::unique_ptr<test::ScopedClock> scoped_clock_;
  std::unique_ptr<kit::HostKit> kit_;
  test::TempDir home_;
  std::unique_ptr<TSPMORVConfig> config_;
  TSPMORVItem* channel_ = nullptr;
  std::unique_ptr<TReceiveThreadMORV> worker_;
};

TEST_P(UplinkTextTest, AnUplinkHoldingCharactersTheServersTableLacksArrivesWithTheOthers) {
  // The single byte 0x80 comes before an ordinary two-byte character. The three further pairs are
  // added only if this build can convert them; the converted text itself is not used.
  std::string rare = "\x80" + Gbk(u8"王");
  std::string utf8;
  if (GbkToUtf8Exact("\xAA\xA1\xF8\xA1\xA1\x40", &utf8)) {
    rare += "\xAA\xA1\xF8\xA1\xA1\x40";
  } else {
    std::cout << "[ NOTE ] this build's code page lacks the user-defined areas\n";
  }
  const std::vector<std::string> texts = {"before", rare, "after"};
  PutUplinks(*gateway_, texts);
  ReceiveUpTo(3);
  EXPECT_EQ(Handed(), texts);
  EXPECT_EQ(worker_->UpCount(), 3);
}

SPMORV_FOR_EACH_ENGINE(UplinkTextTest);

// A gateway in SQL_ASCII keeps what it is given; a text that ends in half
// a character reaches a platform that converts only as an error of its
// own row.
class AsciiGatewayTest : public UplinkTextTest {};

TEST_P(AsciiGatewayTest, ARowEndingInALoneLeadByteDelaysNothing) {
  test::AsciiDatabase ascii(*server_, sim::StandIn::kGateway);
  // The channel has to point to the SQL_ASCII gateway before ReceiveUpTo starts the worker.
  channel_->ConnStr = ascii.ConnectionString();
  TDbConnection gateway(ascii.ConnectionString());
  // The lone lead byte follows three ASCII bytes, at offsets 0 to 2, so the error expected below
  // names offset 3.
  PutUplinks(gateway, {"before", "abc\x81", "after"});
  ReceiveUpTo(3);
  EXPECT_EQ(Handed(), (std::vector<std::string>{"before", "after"}));
  // The mark reached 3, yet only the two rows that were handed over are counted.
  EXPECT_EQ(worker_->UpCount(), 2);
  bool reported = false;
  for (const auto& line : test::TakeScreen(*kit_)) {
    reported = reported || line.second.find(Gbk(u8"处理上行短信出错：parameter 1 (p_orcontent) is no "
                                                u8"GBK text: the bytes from offset 3 are no "
                                                u8"character (SQLSTATE 22021")) != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

// SQL_ASCII is a PostgreSQL encoding, so this suite runs on that engine alone.
INSTANTIATE_TEST_SUITE_P(Engines, AsciiGatewayTest, ::testing::Values(test::Engine::kPostgres),
                         test::EngineName);

}  // namespace
}  // namespace spmorv
