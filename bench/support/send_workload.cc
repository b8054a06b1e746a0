#include "support/send_workload.h"

#include <stdexcept>

#include "db/db_query.h"
#include "platform/text_encoding.h"

namespace spmorv::bench {

const char* EngineLabel(Engine engine) {
  return engine == Engine::kPostgres ? "postgres" : "sqlite";
}

std::optional<test::PostgresServer> BenchPostgres() { return test::SharedPostgres(nullptr); }

const std::string& SinglePartText() {
  static const std::string text =
      Utf16ToGbk(u"尊敬的客户您好：您委托的业务已办理完成，资金已到账，详情请登录网上营业厅查询，谢谢您的支持！");
  return text;
}

SendWorkload::SendWorkload(Engine engine) : engine_(engine) {
  if (engine == Engine::kPostgres) {
    server_ = BenchPostgres();
    if (!server_) throw std::runtime_error("no PostgreSQL server given (MORV_PG_HOST, MORV_PG_PORT)");
  }
  dbs_ = std::make_unique<test::TestDatabases>(engine, server_ ? &*server_ : nullptr);
  platform_conn_ = std::make_unique<TDbConnection>(dbs_->platform());
  gateway_conn_ = std::make_unique<TDbConnection>(dbs_->gateway());
  platform_conn_->Open();
  gateway_conn_->Open();
}

SendWorkload::~SendWorkload() {
  platform_conn_.reset();
  gateway_conn_.reset();
  dbs_.reset();
}

void SendWorkload::SeedMessages(int count) {
  TDbQuery q(*platform_conn_);
  if (engine_ == Engine::kPostgres) {
    q.SetSql(
        "insert into tsms_sendwait (c_mobile, c_content, c_segment) "
        "select cast(13910000000 + g as varchar), ?, '0' "
        "from generate_series(1, cast(? as integer)) g");
  } else {
    q.SetSql(
        "with recursive n(g) as (select 1 union all select g + 1 from n where g < ?) "
        "insert into tsms_sendwait (c_mobile, c_content, c_segment) "
        "select cast(13910000000 + g as text), ?, '0' from n");
  }
  if (engine_ == Engine::kPostgres) {
    q.AddString(SinglePartText());
    q.AddInt32(count);
  } else {
    q.AddInt32(count);
    q.AddString(SinglePartText());
  }
  q.ExecSql();
  if (engine_ == Engine::kPostgres) platform_conn_->ExecDirect("analyze tsms_sendwait");
}

TSPMORVItem SendWorkload::Channel(int32_t pipe_no, int32_t thread_count) const {
  return ChannelRecord(dbs_->gateway(), pipe_no, thread_count);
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
  c.FetchCnt = 500;
  c.FetchSep = 5;
  c.ProductID = 401;
  c.SourceNum = "10657";
  c.branchcode = "001";
  c.SendType = 1;
  return c;
}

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
