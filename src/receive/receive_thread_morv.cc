/*
 * Runs one receiving channel's loop: Execute opens both connections, then PollUplinks reads
 * gateway rows past the channel's mark, routes each and passes it to doUp through HandOver.
 * Exceptions decide the path: a lost connection or temporary refusal ends the pass with the mark
 * unmoved, while another hand-over error gives the row up. The counters and run state are atomics,
 * so other threads can read them while the worker runs.
 */
#include "receive/receive_thread_morv.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "common/worker_connection.h"
#include "common/db_error_type.h"
#include "common/gbk_format.h"
#include "common/host_calls.h"
#include "common/row_values.h"
#include "common/service_log.h"
#include "common/transient_error.h"
#include "config/morv_config.h"
#include "config/spmorv_item.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "receive/uplink_routing.h"

namespace spmorv {
namespace {

// A backlog is drained in slices with a pause between them: 120 waiting rows take three passes of
// 50, 50 and 20.
constexpr int kRowsPerPass = 50;
constexpr int64_t kPassPauseMs = 3000;
// Adds to the pass pause, so a failed poll is repeated after at least 2000 + 3000 = 5000 ms.
constexpr int64_t kUplinkFailurePauseMs = 2000;
constexpr int64_t kHandOverFailurePauseMs = 1200;

}  // namespace

// Start must stay last, because the new thread uses the connections and queries built above it.
TReceiveThreadMORV::TReceiveThreadMORV(THostContext* context, TSPMORVItem* channel)
    : context_(context), channel_(channel), channel_no_(0) {
  // Checked before either pointer is dereferenced, which is why channel_no_ starts at 0 and is
  // read only afterwards.
  if (context == nullptr || channel == nullptr) throw std::invalid_argument("no host context");
  channel_no_ = channel->PipeNO;
  const std::string flag = host::TextOf(context->BasePackageFlag);
  // Only the exact text "1" selects pkg_sms_up_base; an empty or different flag gives
  // pkg_sms_up.doUp.
  package_ = flag == "1" ? "pkg_sms_up_base" : "pkg_sms_up";
  platform_conn_.SetConnectionString(PlatformConnectionString());
  gateway_conn_.SetConnectionString(channel->ConnStr);
  platform_test_ = std::make_unique<TDbQuery>(platform_conn_);
  gateway_test_ = std::make_unique<TDbQuery>(gateway_conn_);
  uplink_query_ = std::make_unique<TDbQuery>(gateway_conn_);
  do_up_proc_ = std::make_unique<TDbStoredProc>(platform_conn_, package_ + ".doUp");
  // The poll and the hand-over run for every pass and row: prepared once
  // per session.
  uplink_query_->SetPrepared(true);
  do_up_proc_->SetPrepared(true);
  Start();
}

// The thread is joined first because Execute uses every member released below. The queries go
// before the connections they were built on.
TReceiveThreadMORV::~TReceiveThreadMORV() {
  Terminate();
  WaitFor();
  platform_test_.reset();
  gateway_test_.reset();
  uplink_query_.reset();
  do_up_proc_.reset();
  gateway_conn_.Close();
  platform_conn_.Close();
}

std::string TReceiveThreadMORV::Tag() const {
  return GbkFormat(u8"[MORV通道%d接收线程]", channel_no_);
}

TLogMgr* TReceiveThreadMORV::Log() const { return context_->Log; }

// Read from the host at each call, so a reconnect through TestPlatformDB uses the string held at
// that moment. Without a data module or connection it is empty.
std::string TReceiveThreadMORV::PlatformConnectionString() const {
  const THostDataModule* dm = context_->DataModule;
  if (dm == nullptr || dm->conn == nullptr) return "";
  return host::TextOf(dm->conn->ConnectionString);
}

void TReceiveThreadMORV::Execute() {
  run_state_.store(kRunStateRunning);
  try {
    LogInfo(Log(), Tag() + Gbk(u8"开始运行"));
    // A negative mark ends the worker before any database is opened; 0 is accepted and polls from
    // the first positive numseqid.
    if (channel_->UpSMSSeq.load() < 0) {
      LogError(Log(), Tag() + Gbk(u8"上行短信的处理序列号未更改，请修改配置文件的UpSMSSeq值后再接收上行短信！"));
    } else {
      // A worker that cannot connect at start-up ends at once.
      const bool connected =
          ReopenWithReport(Log(), Tag(), platform_conn_, WorkerDatabase::kPlatform) &&
          ReopenWithReport(Log(), Tag(), gateway_conn_, WorkerDatabase::kGateway);
      while (connected && !Terminated()) {
        PollUplinks();
        // Skips the pause when a stop was requested during the pass, so the destructor's wait is
        // shorter.
        if (Terminated()) break;
        Clock().SleepMs(kPassPauseMs);
      }
    }
  } catch (...) {
    // The exit steps below run however the body is left.
  }
  LogInfo(Log(), Tag() + Gbk(u8"退出"));
  // Stored last, after the closing log line, so the ended state is not visible while the body
  // still works.
  run_state_.store(kRunStateEnded);
}

void TReceiveThreadMORV::PollUplinks() {
  TDbQuery& q = *uplink_query_;
  try {
    // An earlier pass may have returned with rows unread, so the query is closed before it gets
    // new SQL and a new mark.
    q.Close();
    q.SetSql(gateway_conn_.Dialect().LimitRowsSql(
        "select numseqid,datlastsend,vc2srcmobile,vc2content from tlv_deliver_kestrovan "
        "where numseqid > ? order by numseqid",
        kRowsPerPass));
    q.AddInt32(channel_->UpSMSSeq.load());
    q.Open();
  } catch (const std::exception& e) {
    LogError(Log(), Tag() + Gbk(u8"获取上行短信出错：") + e.what());
    Clock().SleepMs(kUplinkFailurePauseMs);
    if (TDBErrorType::IsConnectionLost(e.what())) {
      TestGatewayDB();
    } else {
      LogDetail(Log(), q.SqlText());
    }
    return;
  }
  // The rows are read again by the next pass when the platform is away.
  if (!TestPlatformDB()) return;

  try {
    for (; !q.Eof(); q.Next()) {
      // Stopping between rows is harmless to progress, since the mark already covers each finished
      // row.
      if (Terminated()) return;
      const int32_t seq = q.AsInt32("numseqid");
      const std::string mobile = TrimControl(q.AsString("vc2srcmobile"));
      const std::string text = TrimControl(q.AsString("vc2content"));
      TUplinkRoute route = RouteUplink(platform_conn_, mobile, text);
      // Form 0 carries only a password, so the sender's number serves as the account.
      if (route.credential_form == 0) route.account = mobile;
      try {
        HandOver(mobile, text, route);
        up_count_.fetch_add(1);
        platform_conn_.CallWatch().NoteWentThrough();
      } catch (const std::exception& e) {
        LogError(Log(), Tag() + Gbk(u8"处理上行短信出错：") + e.what());
        LogDetail(Log(), GbkFormat(u8"[numseqid=%d][Mobile=%s]", seq, mobile.c_str()));
        LogDetail(Log(), route.content);
        // Also delays the next row when this one is given up, not just a retry.
        Clock().SleepMs(kHandOverFailurePauseMs);
        const bool lost = TDBErrorType::IsConnectionLost(e.what());
        if (lost || IsTransientRefusal(e.what())) {
          // Not recorded: the next pass hands this row over again. A
          // refusal for a while (a read-only or full database, a
          // deadlock) is no verdict on the row.
          if (!lost) {
            refused_count_.fetch_add(1);
            platform_conn_.CallWatch().NoteRefused();
          }
          TestPlatformDB();
          // A read-only session stays so: the next pass opens a new one,
          // which is writable again once the database is.
          if (!lost && IsReadOnlySession(e.what())) platform_conn_.Close();
          // Leaving here keeps the order: with mark 100, if 101 succeeds and 102 loses the
          // connection, the mark stays 101 and the next pass starts at 102 again.
          return;
        }
        fail_count_.fetch_add(1);  // given up: the mark moves past it
      }
      // Reached by accepted and given-up rows alike, and only after the hand-over; storing earlier
      // would skip a row that has to be retried. Without a configuration object the mark advances
      // in memory only.
      channel_->UpSMSSeq.store(seq);
      TSPMORVConfig* config = TheConfig();
      if (config != nullptr) config->Save();
    }
  } catch (const std::exception& e) {
    // Errors outside the hand-over, such as an unreadable column, end the pass without counting a
    // failure.
    LogError(Log(), Tag() + Gbk(u8"接收上行短信出错: ") + e.what());
  }
}

void TReceiveThreadMORV::HandOver(const std::string& mobile, const std::string& text,
                                  const TUplinkRoute& route) {
  TDbStoredProc& p = *do_up_proc_;
  p.Close();
  // The same procedure object serves every row, so the previous row's parameters are removed
  // before new ones are added.
  p.ClearParameters();
  p.AddInputString("p_orcontent", 4000, text);
  p.AddInputString("p_mobile", 50, mobile);
  p.AddInputString("p_content", 4000, route.content);
  p.AddInputString("p_type", 10, std::to_string(route.credential_form));
  p.AddInputString("p_acco", 100, route.account);
  p.AddInputString("p_pass", 100, route.password);
  p.AddInputString("p_taskcode", 500, route.task_code);
  p.AddInputString("p_dummycode", 100, route.dummy_code);
  p.AddInputString("p_param", 4000, route.parameter);
  p.AddInputString("p_pipe", 10, "20");
  p.AddInputString("p_childpipe", 100, std::to_string(channel_no_));
  p.AddInputString("p_user", 200,
                   context_->User != nullptr ? host::TextOf(context_->User->UserName) : "");
  p.AddInputString("p_halltype", 200, route.hall_type);
  p.Execute();
}

// False makes PollUplinks drop the pass before it touches a row.
bool TReceiveThreadMORV::TestPlatformDB() {
  return TestAndRecoverConnection(
      Log(), platform_conn_, *platform_test_, [this] { return PlatformConnectionString(); },
      WorkerTestTexts(Tag(), WorkerDatabase::kPlatform, WorkerKind::kReceive));
}

bool TReceiveThreadMORV::TestGatewayDB() {
  return TestAndRecoverConnection(
      Log(), gateway_conn_, *gateway_test_, [this] { return channel_->ConnStr; },
      WorkerTestTexts(Tag(), WorkerDatabase::kGateway, WorkerKind::kReceive));
}

}  // namespace spmorv
