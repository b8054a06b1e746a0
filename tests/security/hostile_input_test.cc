// Quotes and SQL in every value that comes from outside, on both engines:
// message texts, numbers and validity dates of the platform's rows; the channel's source code and department; the
// operator's name and the advertisement of the host; the sender and text of
// uplinks and the host's package flag. Each arrives verbatim where it
// belongs, and every table and procedure the run must not touch is as it
// was, a canary table included.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "config/morv_config.h"
#include "database_snapshot.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "receive/receive_thread_morv.h"
#include "send/send_fixture.h"
#include "send/send_thread_morv.h"

namespace spmorv {
namespace {

using test::Eventually;

// Texts that end or change a statement if they were pasted into one.
const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "it's",
      "'",
      "''",
      "'); drop table morv_canary; --",
      "' or '1'='1",
      "x'; delete from tsms_task where '1'='1",
      "1; update morv_canary set note = 'gone'",
      "\"quoted\" and \\' backslash",
      "$$; drop table morv_canary; $$",
      "? :p_serial @p ${x} %s %d",
      "/* open comment",
      "\x95\x5c' or 1=1 --",  // a GBK character whose second byte is a backslash
      "\xd6\xd0\xce\xc4'; drop table tsms_sendarchive; --",
  };
  return texts;
}

void Write(TDbConnection& conn, const std::string& sql, const std::vector<std::string>& values = {}) {
  TDbQuery q(conn);
  q.SetSql(sql);
  for (const auto& v : values) q.AddString(v);
  q.ExecSql();
}

std::multiset<std::string> Column(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  std::multiset<std::string> out;
  for (; !q.Eof(); q.Next()) out.insert(q.AsString(0));
  return out;
}

void AddCanary(TDbConnection& conn) {
  Write(conn, "create table morv_canary (note varchar(20))");
  Write(conn, "insert into morv_canary (note) values ('alive')");
}

// Tables that neither side writes, with the canary.
const std::vector<std::string> kPlatformFixed = {
    "morv_canary", "tsms_parameter", "tsms_packageinfo", "tsms_task", "tsms_dummycode",
    "taccoinfo",   "tsms_hallnode",  "tsms_hall_actionstate"};
const std::vector<std::string> kGatewayFixed = {"morv_canary", "tlv_deliver_kestrovan"};

class HostileInputTest : public test::SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    if (IsSkipped()) return;
    AddCanary(*platform_);
    AddCanary(*gateway_);
    Seed("[tsms_task]\nl_smsid | c_taskcode | c_smstype | c_isuse | c_ishall | c_validate\n"
         "1 | CX | 1 | 1 | 0 | 1\n"
         "[tsms_dummycode]\nc_dummycode | c_taskcode | c_param | c_dummytype | c_isuse\n"
         "CHAXUN | CX | P | 0 | 1\n");
  }

  std::string PlatformFixed() {
    std::vector<std::string> tables = kPlatformFixed;
    if (!IsPostgres()) tables.push_back("morv_procedure");  // the procedures of SQLite
    return test::Snapshot(*platform_, tables);
  }
  std::string GatewayFixed() { return test::Snapshot(*gateway_, kGatewayFixed); }
};

TEST_P(HostileInputTest, SentTextsNumbersAndSettingsArriveVerbatimAndTouchNothingElse) {
  const std::string hostile_user = "op'; delete from tsms_task; --";
  const std::string hostile_advert = "'); drop table morv_canary; --";
  kit::HostOptions o;
  o.platform_connection = dbs_->platform();
  o.user_name = hostile_user;
  o.split_len = 200;
  o.adverts = {{u"'); drop table morv_canary; --", ""}};
  kit_ = std::make_unique<kit::HostKit>(o);
  channel_.SourceNum = "1'; drop table morv_canary; --";
  channel_.branchcode = "0' or '1'='1";

  std::multiset<std::string> texts;
  for (const auto& text : HostileTexts()) {
    Write(*platform_,
         "insert into tsms_sendwait (c_mobile, c_content, c_segment) values (?, ?, '0')",
         {"138'" + text, text});
    texts.insert(text);
  }
  // Asks for the advertisement; and a row whose validity date is an attack:
  // PostgreSQL refuses the date and the row goes back to the queue, SQLite
  // stores no date and the row is sent.
  Write(*platform_,
       "insert into tsms_sendwait (c_mobile, c_content, c_segment, c_addadvert) values (?, ?, '0', '1')",
       {"13800138000", "with advert"});
  Write(*platform_,
       "insert into tsms_sendwait (c_mobile, c_content, c_segment, c_limmitdatebegin) values (?, ?, '0', ?)",
       {"13800138001", "bad date", "'); drop--"});

  const std::string platform_before = PlatformFixed();
  const std::string gateway_before = GatewayFixed();

  auto worker = std::make_unique<TSendThreadMORV>(kit_->Context(), &channel_, 1);
  ASSERT_TRUE(Eventually([&] {
    return Count(*platform_, "select count(*) from tsms_sendarchive") >= static_cast<int64_t>(texts.size()) + 1;
  }));
  worker->Terminate();
  ASSERT_TRUE(Eventually([&] { return worker->RunState() == kRunStateEnded; }));
  worker.reset();

  EXPECT_EQ(PlatformFixed(), platform_before);
  EXPECT_EQ(GatewayFixed(), gateway_before);

  std::multiset<std::string> with_advert = texts;
  with_advert.insert("with advert" + hostile_advert);
  EXPECT_EQ(Column(*gateway_, "select vc2content from tl_imt_sms_content where vc2content <> 'bad date'"),
            with_advert);
  std::multiset<std::string> numbers;
  for (const auto& text : HostileTexts()) numbers.insert("138'" + text);
  numbers.insert("13800138000");
  EXPECT_EQ(Column(*gateway_, "select vc2mobile from tl_imt_sendlist where vc2mobile <> '13800138001'"),
            numbers);
  EXPECT_EQ(Column(*gateway_, "select distinct vc2sourcenun || '/' || vc2branchcode from tl_imt_sms_content"),
            std::multiset<std::string>{channel_.SourceNum + "/" + channel_.branchcode});
  EXPECT_EQ(Column(*platform_, "select c_content from tsms_sendarchive where c_content <> 'bad date'"),
            with_advert);
  EXPECT_EQ(Column(*platform_, "select distinct c_user from tsms_sendarchive"),
            std::multiset<std::string>{hostile_user});
  EXPECT_EQ(Column(*platform_, "select c_adcontent from tsms_sendarchive where c_content like 'with%'"),
            std::multiset<std::string>{hostile_advert});
  // The row with the hostile date is archived or waits again (or was given
  // up after its retries): not lost either way.
  EXPECT_GE(Count(*platform_, "select count(*) from tsms_sendwait where c_content = 'bad date'") +
                Count(*platform_, "select count(*) from tsms_sendarchive where c_content = 'bad date'"),
            1);
}

TEST_P(HostileInputTest, UplinkSendersAndTextsReachDoUpVerbatimAndTouchNothingElse) {
  test::TempDir home;
  TSPMORVConfig config(home.File("MORV.ini"));
  TSPMORVItem* channel = config.List().Add();
  channel->PipeNO = 3;
  channel->ConnStr = dbs_->gateway();
  channel->UseReceive = true;
  channel->UpSMSSeq.store(0);
  config.Save();
  SetTheConfig(&config);
  kit_->SetBasePackageFlag("1'; drop table morv_canary; --");

  std::multiset<std::string> texts, senders;
  for (const auto& text : HostileTexts()) {
    Write(*gateway_, "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values (?, ?)",
         {"139'" + text, text});
    Write(*gateway_, "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values (?, ?)",
         {"13900139000", "CX " + text + " 123456"});
    Write(*gateway_, "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values (?, ?)",
         {"13900139000", text + " CHAXUN 123456"});
    texts.insert(text);
    texts.insert("CX " + text + " 123456");
    texts.insert(text + " CHAXUN 123456");
    senders.insert("139'" + text);
  }
  const int64_t rows = 3 * static_cast<int64_t>(HostileTexts().size());
  // The stored texts are trimmed the way the worker trims them.
  std::multiset<std::string> trimmed;
  for (std::string t : texts) {
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
    trimmed.insert(t);
  }

  const std::string platform_before = PlatformFixed();
  const std::string gateway_before = GatewayFixed();
  {
    TReceiveThreadMORV worker(kit_->Context(), channel);
    ASSERT_TRUE(Eventually([&] { return Count(*platform_, "select count(*) from tsms_uplink") >= rows; }));
    worker.Terminate();
    ASSERT_TRUE(Eventually([&] { return worker.RunState() == kRunStateEnded; }));
  }
  SetTheConfig(nullptr);

  EXPECT_EQ(PlatformFixed(), platform_before);
  EXPECT_EQ(GatewayFixed(), gateway_before);
  EXPECT_EQ(Count(*platform_, "select count(*) from tsms_uplink"), rows);
  EXPECT_EQ(Column(*platform_, "select c_orcontent from tsms_uplink"), trimmed);
  std::multiset<std::string> stored_senders = Column(*platform_, "select c_mobile from tsms_uplink");
  for (const auto& s : senders) EXPECT_EQ(stored_senders.count(s), 1u) << s;
  EXPECT_EQ(Column(*platform_, "select distinct c_package from tsms_uplink"),
            std::multiset<std::string>{"pkg_sms_up"});
  EXPECT_EQ(channel->UpSMSSeq.load(), rows);
}

SPMORV_FOR_EACH_ENGINE(HostileInputTest);

}  // namespace
}  // namespace spmorv
