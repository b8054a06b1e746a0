/*
 * Creates the databases for the send benchmarks, fills the platform with waiting messages and
 * counts what the workers have done with them. The constructor opens one connection to each
 * database; seeding and the counts run over these, while workers get only connection strings,
 * through SendHostOptions and ChannelRecord. The texts, the split length and the seeding SQL
 * depend on one another: five texts, none longer than 70 characters, feed five placeholders.
 */
#include "support/send_workload.h"

#include <stdexcept>

#include "db/db_query.h"
#include "platform/text_encoding.h"

namespace spmorv::bench {

const char* EngineLabel(Engine engine) {
  return engine == Engine::kPostgres ? "postgres" : "sqlite";
}

std::optional<test::PostgresServer> BenchPostgres() { return test::SharedPostgres(nullptr); }

const std::vector<std::string>& SinglePartTexts() {
  // 70 characters: the split length of the host kit's rules.
  static const std::u16string whole =
      u"尊敬的客户您好：您委托的业务已办理完成，资金已到账，详情请登录网上营业厅查询，谢谢您的支持！"
      u"如有疑问请致电客服热线或前往就近营业部咨询。谢谢";
  // substr counts UTF-16 units, which equal characters here because each character of the text
  // takes one unit. SeedMessages binds these by position, so their number must stay five.
  static const std::vector<std::string> texts = {
      Utf16ToGbk(whole.substr(0, 46)), Utf16ToGbk(whole.substr(0, 12)),
      Utf16ToGbk(whole.substr(0, 30)), Utf16ToGbk(whole.substr(0, 58)), Utf16ToGbk(whole)};
  return texts;
}

SendWorkload::SendWorkload(Engine engine) : engine_(engine) {
  if (engine == Engine::kPostgres) {
    server_ = BenchPostgres();
    if (!server_) throw std::runtime_error("no PostgreSQL server given (MORV_PG_HOST, MORV_PG_PORT)");
  }
  // server_ is declared before dbs_, so the address given here stays valid for as long as the
  // databases exist.
  dbs_ = std::make_unique<test::TestDatabases>(engine, server_ ? &*server_ : nullptr);
  platform_conn_ = std::make_unique<TDbConnection>(dbs_->platform());
  gateway_conn_ = std::make_unique<TDbConnection>(dbs_->gateway());
  platform_conn_->Open();
  gateway_conn_->Open();
}

SendWorkload::~SendWorkload() {
  // Both connections are closed before the databases beneath them are released.
  platform_conn_.reset();
  gateway_conn_.reset();
  dbs_.reset();
}

// Numbering starts at g = 1: message 1 goes to 13910000001 with text 1 (12 characters), and
// message 5 to 13910000005 with text 0 (46 characters). A second call starts again at 1 and
// repeats the numbers.
void SendWorkload::SeedMessages(int count) {
  // Message g gets text g % 5: lengths alternate from row to row, as in
  // real traffic.
  const char* kPick = "case g % 5 when 0 then ? when 1 then ? when 2 then ? when 3 then ? else ? end";
  TDbQuery q(*platform_conn_);
  if (engine_ == Engine::kPostgres) {
    q.SetSql(std::string("insert into tsms_sendwait (c_mobile, c_content, c_segment) "
                         "select cast(13910000000 + g as varchar), ") +
             kPick + ", '0' from generate_series(1, cast(? as integer)) g");
  } else {
    q.SetSql(std::string("with recursive n(g) as (select 1 union all select g + 1 from n where g < ?) "
                         "insert into tsms_sendwait (c_mobile, c_content, c_segment) "
                         "select cast(13910000000 + g as text), ") +
             kPick + ", '0' from n");
  }
  // Parameters are bound by position. The recursive query has its row limit ahead of the five
  // texts, the generate_series query behind them, hence the two mirrored tests around the loop.
  if (engine_ != Engine::kPostgres) q.AddInt32(count);
  for (const std::string& text : SinglePartTexts()) q.AddString(text);
  if (engine_ == Engine::kPostgres) q.AddInt32(count);
  q.ExecSql();
  // Refreshes the planner's statistics after the bulk insert, so that plans do not rest on figures
  // from before it.
  if (engine_ == Engine::kPostgres) platform_conn_->ExecDirect("analyze tsms_sendwait");
}

TSPMORVItem SendWorkload::Channel(int32_t pipe_no, int32_t thread_count) const {
  return ChannelRecord(dbs_->gateway(), pipe_no, thread_count);
}

kit::HostOptions SendHostOptions(const std::string& platform) {
  kit::HostOptions o;
  o.platform_connection = platform;
  o.user_name = "operator";
  // Must not fall below the longest seeded text, or one message would become several parts and the
  // archived rows would no longer equal the messages.
  o.split_len = 70;
  return o;
}

TSPMORVItem ChannelRecord(const std::string& gateway, int32_t pipe_no, int32_t thread_count) {
  TSPMORVItem c;
  c.PipeNO = pipe_no;
  c.PipeName = "bench";
  c.ConnStr = gateway;
  c.UseSend = true;
  c.SendThreadCnt = thread_count;
  c.SendMobile = c.SendUnicome = c.SendTelecom = true;
  c.QueueLength = 0;
  // The batch size, product, source number and branch code are the same values that RunRawSendLoop
  // uses.
  c.FetchCnt = 500;
  c.FetchSep = 5;
  c.ProductID = 401;
  c.SourceNum = "10657";
  c.branchcode = "001";
  c.SendType = 1;
  return c;
}

// The statement must return a row, as a bare count(*) does even on an empty table; the result is
// read without an Eof test.
int64_t SendWorkload::Count(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  return q.AsInt64(0);
}

int64_t SendWorkload::ArchivedParts() {
  return Count(*platform_conn_, "select count(*) from tsms_sendarchive");
}
int64_t SendWorkload::GatewayTexts() {
  return Count(*gateway_conn_, "select count(*) from tl_imt_sms_content");
}
int64_t SendWorkload::GatewayRecipients() {
  return Count(*gateway_conn_, "select count(*) from tl_imt_sendlist");
}
int64_t SendWorkload::Unfinished() {
  return Count(*platform_conn_,
               "select count(*) from tsms_sendwait where c_state in ('0', '1')");
}

}  // namespace spmorv::bench
