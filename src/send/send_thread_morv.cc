/*
 * Sets up, runs and tears down a send worker. The constructor ties the statements to the two
 * connections, copies the channel's settings, reads the signature length from the platform and
 * starts the thread as its last step. Execute then opens both connections on that thread and stays
 * in the send cycle until it is left. The run state is atomic because the manager reads it from
 * other threads to learn when the worker may be destroyed, and the destructor joins the thread
 * before it releases anything.
 */
#include "send/send_thread_morv.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>

#include "common/worker_connection.h"
#include "common/db_mgr.h"
#include "common/gbk_format.h"
#include "common/host_calls.h"
#include "common/mobile_mgr.h"
#include "common/row_values.h"
#include "common/service_log.h"
#include "common/string_mgr.h"
#include "config/spmorv_item.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

// SmsSignLen as a decimal 32-bit integer; anything else (the empty text
// included) refuses the worker.
int32_t ParseSignLen(const std::string& value) {
  const std::string trimmed = TrimBlanks(value);
  const std::optional<int64_t> parsed = ParseDecimal(trimmed);
  // Parsed in 64 bits so that the range can be tested: 2147483648 fits there, but is one above
  // INT32_MAX and is refused.
  if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX)
    throw std::invalid_argument("'" + trimmed + "' is not a valid integer value");
  return static_cast<int32_t>(*parsed);
}

}  // namespace

TSendThreadMORV::TSendThreadMORV(THostContext* context, TSPMORVItem* channel, int32_t thread_no)
    : context_(context), channel_(channel), channel_no_(0), thread_no_(thread_no) {
  if (context == nullptr || channel == nullptr) throw std::invalid_argument("no host context");
  TStringMgr::GetLocalIP(local_ip_);
  platform_conn_.SetConnectionString(PlatformConnectionString());
  fetch_proc_ = std::make_unique<TDbStoredProc>(platform_conn_, "pkg_sms_send.getUnsendSms");
  archive_proc_ = std::make_unique<TDbStoredProc>(platform_conn_, "pkg_sms_send.sendArchive");
  resend_proc_ = std::make_unique<TDbStoredProc>(platform_conn_, "pkg_sms_send.ReSend");
  serial_query_ = std::make_unique<TDbQuery>(platform_conn_);
  platform_test_ = std::make_unique<TDbQuery>(platform_conn_);
  gateway_test_ = std::make_unique<TDbQuery>(gateway_conn_);
  content_id_query_ = std::make_unique<TDbQuery>(gateway_conn_);
  recipient_insert_ = std::make_unique<TDbQuery>(gateway_conn_);
  text_insert_ = std::make_unique<TDbQuery>(gateway_conn_);
  gateway_exec_ = std::make_unique<TDbQuery>(gateway_conn_);
  queue_query_ = std::make_unique<TDbQuery>(gateway_conn_);
  // What runs for every message or part is prepared once per session.
  for (TDbStoredProc* p : {fetch_proc_.get(), archive_proc_.get(), resend_proc_.get()})
    p->SetPrepared(true);
  for (TDbQuery* q :
       {serial_query_.get(), content_id_query_.get(), recipient_insert_.get(), text_insert_.get()})
    q->SetPrepared(true);

  channel_no_ = channel->PipeNO;
  gateway_conn_.SetConnectionString(channel->ConnStr);
  // Each chosen kind adds its digit and a comma, so mobile and telecom give "0,2,". With none
  // chosen the filter stays empty, which Execute logs as an error without stopping.
  if (channel->SendMobile) segment_filter_ += "0,";
  if (channel->SendUnicome) segment_filter_ += "1,";
  if (channel->SendTelecom) segment_filter_ += "2,";
  long_.LongMobile = TMobileMgr::HasLongFlag(channel->UseLong, kCarrierMobile);
  long_.LongUnicom = TMobileMgr::HasLongFlag(channel->UseLong, kCarrierUnicom);
  long_.LongTelecom = TMobileMgr::HasLongFlag(channel->UseLong, kCarrierTelecom);
  msg_info_.Clear();

  // The first statement on the platform connection, which opens it.
  std::string sign_len;
  // A throw here skips the destructor's body. The members then go in reverse order of declaration,
  // which still puts the statements before their connections.
  TDBMgr::GetParamValue(platform_conn_, "SmsSignLen", "0", sign_len);
  sign_len_ = ParseSignLen(sign_len);

  // Comes last because Execute reads the members set above from its own thread without a lock.
  Start();
}

TSendThreadMORV::~TSendThreadMORV() {
  // The thread must be gone before the members it uses. A worker in one of the cycle's waits
  // notices the request after at most one 1.2 s step, and still retries its held write-backs
  // before it ends.
  Terminate();
  WaitFor();
  // Statements go before their connections.
  fetch_proc_.reset();
  archive_proc_.reset();
  resend_proc_.reset();
  serial_query_.reset();
  platform_test_.reset();
  content_id_query_.reset();
  recipient_insert_.reset();
  text_insert_.reset();
  gateway_exec_.reset();
  queue_query_.reset();
  gateway_test_.reset();
  gateway_conn_.Close();
  platform_conn_.Close();
}

std::string TSendThreadMORV::Tag() const {
  return GbkFormat(u8"[MORV通道%d发送线程%d]", channel_no_, thread_no_);
}

TLogMgr* TSendThreadMORV::Log() const { return context_->Log; }

std::string TSendThreadMORV::PlatformConnectionString() const {
  const THostDataModule* dm = context_->DataModule;
  // A missing data module or connection gives an empty string, not an error.
  if (dm == nullptr || dm->conn == nullptr) return "";
  return host::TextOf(dm->conn->ConnectionString);
}

void TSendThreadMORV::Execute() {
  run_state_.store(kRunStateRunning);
  try {
    LogInfo(Log(), Tag() + Gbk(u8"开始运行"));
    if (segment_filter_.empty())
      LogError(Log(), Tag() + Gbk(u8"请先选择要发送的手机号码类型再发送短信！"));

    // A connection that does not open here is tried again by the first
    // pass's connection tests.
    ReopenWithReport(Log(), Tag(), platform_conn_, WorkerDatabase::kPlatform);
    ReopenWithReport(Log(), Tag(), gateway_conn_, WorkerDatabase::kGateway);

    RunSendCycle();
  } catch (...) {
    // The exit steps below run however the body is left.
  }
  LogInfo(Log(), Tag() + Gbk(u8"退出"));
  // Stored after the last log line, since FreeThreads takes this state as leave to destroy the
  // worker and then joins the thread with the manager's lock held.
  run_state_.store(kRunStateEnded);
}

bool TSendThreadMORV::TestPlatformDB() {
  // The string is passed as a call, so that it is read from the host anew and not taken from the
  // constructor's copy. On false the send cycle pauses before its next pass.
  return TestAndRecoverConnection(
      Log(), platform_conn_, *platform_test_, [this] { return PlatformConnectionString(); },
      WorkerTestTexts(Tag(), WorkerDatabase::kPlatform, WorkerKind::kSend));
}

bool TSendThreadMORV::TestGatewayDB() {
  return TestAndRecoverConnection(
      Log(), gateway_conn_, *gateway_test_, [this] { return channel_->ConnStr; },
      WorkerTestTexts(Tag(), WorkerDatabase::kGateway, WorkerKind::kSend));
}

}  // namespace spmorv
