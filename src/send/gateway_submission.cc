// Gateway submission and platform write-back of one shaped part.
//
// Per part: a send serial from the platform's sequence, a content id from
// the gateway's, the recipient row(s) and the text row in the gateway's
// tables, then the platform's archive call when the text row was written
// or its resend call when it was not. Every value goes to the databases as
// a bound parameter; a failed gateway statement is logged as the statement
// with its values written in, quotes doubled.
//
// Nothing is lost: every part ends with an archive or a resend call (or
// one archive walk). A write-back call that fails because the platform
// connection died is made once more on the restored connection, so a part
// whose rows reached the gateway is archived and not sent a second time.
// A call the platform refuses for a while (read-only, full, a deadlock:
// transient_error.h), or one whose connection stays lost, is held and made
// at the head of the next pass, before anything is fetched. The next part
// of the batch first tries the held calls once more, so that a refusal of
// a moment (a deadlock) costs the batch nothing; while they stay refused,
// the parts that follow go straight to held resends, since the platform
// cannot record them either.
// Recipient rows whose text row failed, and whose removal the gateway
// refused for a while or lost with its connection, are removed at the head
// of a later pass.
#include <exception>
#include <string>

#include "common/db_error_type.h"
#include "common/gbk_format.h"
#include "common/host_calls.h"
#include "common/service_log.h"
#include "common/transient_error.h"
#include "config/spmorv_item.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "common/row_values.h"
#include "send/send_thread_morv.h"

namespace spmorv {
namespace {

constexpr int64_t kGatewayFailurePauseMs = 2000;
constexpr int64_t kWriteBackFailurePauseMs = 1200;

// Positions of the archive call's parameters whose values change.
enum ArchiveParam : size_t {
  kArchiveDel = 0,
  kArchiveSerial = 1,
  kArchiveSendSerial = 2,
  kArchiveOrder = 3,
  kArchiveContent = 4,
  kArchiveUser = 5,
  kArchiveAdContent = 10,
  kArchiveSplitCount = 11,
};
constexpr size_t kArchiveParamCount = 12;

std::string SerialSql(const TDbDialect& d) { return d.NextValueSql("seq_smssendarchive_sendserial"); }
std::string ContentIdSql(const TDbDialect& d) {
  return d.NextValueSql("tlseq_imt_sms_content", "sms_id");
}
std::string TextInsertSql(const TDbDialect& d) {
  return "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, nummessageformat, "
         "numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) values(?, ?, ?, 32, 1, " +
         d.DateTimeFromTextSql("?") + ", " + d.DateTimeFromTextSql("?") + ",?,?)";
}

}  // namespace

const std::string& TSendThreadMORV::TextFor(EngineText& cache, const TDbConnection& conn,
                                            std::string (*make)(const TDbDialect&)) {
  const TDbDialect& d = conn.Dialect();
  if (cache.engine != d.engine()) {
    cache.text = make(d);
    cache.engine = d.engine();
  }
  return cache.text;
}

bool TSendThreadMORV::KeepsParams(TDbQuery& q, const std::string& sql, size_t count) {
  if (q.Sql() == sql && q.Params().size() == count) {
    q.Close();
    return true;
  }
  q.SetSql(sql);
  return false;
}

bool TSendThreadMORV::DrawSendSerial(int64_t* send_serial) {
  try {
    TDbQuery& q = *serial_query_;
    KeepsParams(q, TextFor(serial_sql_, platform_conn_, SerialSql), 0);  // no parameters
    q.Open();
    *send_serial = ParseSerial(q.AsString(0));
    platform_conn_.CallWatch().NoteWentThrough();
    return true;
  } catch (const std::exception& e) {
    if (TDBErrorType::IsConnectionLost(e.what())) {
      LogError(Log(), GbkFormat(u8"MORV通道%d短信发送线程%d和客服数据库连接断开：%s", channel_no_,
                                thread_no_, e.what()));
      TestPlatformDB();
    } else {
      LogError(Log(), GbkFormat(u8"MORV通道%d短信发送线程%d获取短信发送序列出错：%s", channel_no_,
                                thread_no_, e.what()));
      if (IsTransientRefusal(e.what())) {
        NoteRefusal(platform_conn_, e);
        TestPlatformDB();
      }
    }
    return false;
  }
}

void TSendThreadMORV::NoteRefusal(TDbConnection& conn, const std::exception& e) {
  refused_count_.fetch_add(1);
  conn.CallWatch().NoteRefused();
  // A read-only session stays so: the next pass opens a new one, which is
  // writable again once the database is.
  if (IsReadOnlySession(e.what())) (&conn == &platform_conn_ ? reopen_platform_ : reopen_gateway_) = true;
}

void TSendThreadMORV::GatewayStepFailed(const char8_t* what, const std::exception& e,
                                        const std::string& sql) {
  LogError(Log(), Tag() + Gbk(what) + e.what() + ".");
  Clock().SleepMs(kGatewayFailurePauseMs);
  if (TDBErrorType::IsConnectionLost(e.what())) {
    TestGatewayDB();
  } else if (IsTransientRefusal(e.what())) {
    // The part goes to resend like one whose connection was lost; the
    // next pass waits a little, so that a part is not re-queued again and
    // again while the refusal lasts.
    NoteRefusal(gateway_conn_, e);
    gateway_refused_ = true;
    TestGatewayDB();
  } else {
    LogDetail(Log(), sql);
  }
}

bool TSendThreadMORV::DrawContentId(int32_t* content_id) {
  TDbQuery& q = *content_id_query_;
  try {
    KeepsParams(q, TextFor(content_id_sql_, gateway_conn_, ContentIdSql), 0);  // no parameters
    q.Open();
    *content_id = q.AsInt32("sms_id");
    return true;
  } catch (const std::exception& e) {
    GatewayStepFailed(u8"获取短信序列号失败: ", e, q.SqlText());
    return false;
  }
}

bool TSendThreadMORV::InsertRecipient(int32_t content_id, const std::string& mobile) {
  TDbQuery& q = *recipient_insert_;
  try {
    static const std::string kSql = "insert into tl_imt_sendlist(numcontentid, vc2mobile) values(?,?)";
    // The parameter list is made once; later runs replace the values.
    if (!KeepsParams(q, kSql, 2)) {
      q.AddInt32(0);
      q.AddString("");
    }
    q.SetInt32(0, content_id);
    q.SetString(1, mobile);
    q.ExecSqlUncounted();
    return true;
  } catch (const std::exception& e) {
    GatewayStepFailed(u8"插入短信手机号码失败: ", e, q.SqlText());
    return false;
  }
}

bool TSendThreadMORV::InsertText(int32_t content_id, const SendMessage& message,
                                 const std::string& part) {
  TDbQuery& q = *text_insert_;
  try {
    if (!KeepsParams(q, TextFor(text_insert_sql_, gateway_conn_, TextInsertSql), 7)) {
      for (int i = 0; i < 2; ++i) q.AddInt32(0);
      // The part declared at its column's width, 4000, as the archive call
      // declares it: a part of another length keeps the binding.
      q.AddParam(TDbParam::String("", 4000));
      for (int i = 0; i < 4; ++i) q.AddString("");
    }
    q.SetInt32(0, content_id);
    q.SetInt32(1, channel_->ProductID);
    q.SetString(2, part);
    q.SetString(3, message.valid_from);
    q.SetString(4, message.valid_to);
    q.SetString(5, channel_->SourceNum);
    q.SetString(6, channel_->branchcode);
    q.ExecSqlUncounted();
    return true;
  } catch (const std::exception& e) {
    GatewayStepFailed(u8"向发送任务内容表插入发送内容信息出错: ", e, q.SqlText());
    return false;
  }
}

bool TSendThreadMORV::RemoveRecipients(int32_t content_id) {
  TDbQuery& q = *gateway_exec_;
  try {
    q.Close();
    q.SetSql("delete from tl_imt_sendlist where numcontentid = ?");
    q.AddInt32(content_id);
    q.ExecSql();
    return true;
  } catch (const std::exception& e) {
    LogError(Log(), Tag() + Gbk(u8"删除发送手机号码明细出错: ") + e.what() + ".");
    LogDetail(Log(), q.SqlText());
    const bool lost = TDBErrorType::IsConnectionLost(e.what());
    if (!lost && !IsTransientRefusal(e.what())) return true;  // the rows stay, as reported
    // Recipient rows without their text are removed at a later pass.
    if (!lost) NoteRefusal(gateway_conn_, e);
    TestGatewayDB();
    return false;
  }
}

void TSendThreadMORV::RemoveRecipientsLater(int32_t content_id) {
  if (!RemoveRecipients(content_id)) removals_held_.push_back(content_id);
}

bool TSendThreadMORV::RetryHeldRemovals() {
  while (!removals_held_.empty()) {
    if (!RemoveRecipients(removals_held_.front())) return false;
    removals_held_.pop_front();
  }
  return true;
}

void TSendThreadMORV::Archive(int64_t serial, int64_t send_serial, const std::string& part,
                              int32_t part_no, bool last_part, int32_t split_count,
                              const std::string& ad_content) {
  TDbStoredProc& p = *archive_proc_;
  // The parameter list is made once; later calls replace the values that
  // change from part to part.
  if (p.Parameters().size() != kArchiveParamCount) {
    p.SetProcedureName("pkg_sms_send.sendArchive");
    p.ClearParameters();
    p.AddInputString("p_del", 10, "");
    p.AddInputString("p_serial", 10, "");
    p.AddInputString("p_sendserial", 10, "");
    p.AddInputInt32("p_order", 0);
    p.AddInputString("p_content", 4000, "");
    p.AddInputString("p_user", 50, "");
    p.AddInputInt32("p_serialmode", 0);
    p.AddInputInt32("p_serialresidual", 0);
    p.AddInputInt32("p_spseqint", 0);
    p.AddInputString("p_spseqstr", 100, "");
    p.AddInputString("p_adcontent", 4000, "");
    p.AddInputInt32("p_splitcount", 0);
  }
  p.Close();
  p.SetInputString(kArchiveDel, last_part ? "1" : "0");
  p.SetInputString(kArchiveSerial, std::to_string(serial));
  p.SetInputString(kArchiveSendSerial, std::to_string(send_serial));
  p.SetInputInt32(kArchiveOrder, part_no);
  p.SetInputString(kArchiveContent, part);
  p.SetInputString(kArchiveUser,
                   context_->User != nullptr ? host::TextOf(context_->User->UserName) : "");
  p.SetInputString(kArchiveAdContent, ad_content);
  p.SetInputInt32(kArchiveSplitCount, split_count);
  p.ExecuteWithoutRows();  // the call's one row holds nothing
}

void TSendThreadMORV::Resend(int64_t serial, const std::string& part, bool last_part) {
  TDbStoredProc& p = *resend_proc_;
  p.Close();
  p.SetProcedureName("pkg_sms_send.ReSend");
  p.ClearParameters();
  p.AddInputString("p_serial", 100, std::to_string(serial));
  p.AddInputString("p_content", 4000, part);
  p.AddInputInt32("p_del", last_part ? 1 : 0);
  p.Execute();
}

void TSendThreadMORV::Resend2(int64_t serial, const std::string& part, bool last_part,
                              int32_t part_count, const std::string& fetch_mark) {
  TDbStoredProc& p = *resend_proc_;
  p.Close();
  p.SetProcedureName("pkg_sms_send.ReSend2");
  p.ClearParameters();
  p.AddInputString("p_serial", 100, std::to_string(serial));
  p.AddInputString("p_content", 4000, part);
  p.AddInputInt32("p_del", last_part ? 1 : 0);
  p.AddInputInt32("p_cut", part_count > 1 ? 1 : 0);
  p.AddInputString("p_getdatasign", 4000, fetch_mark);
  p.Execute();
}

bool TSendThreadMORV::WriteBackFailed(const char8_t* what, int64_t serial,
                                      const std::string& part, const std::exception& e,
                                      bool* lost) {
  LogError(Log(), Tag() + Gbk(what) + e.what());
  LogDetail(Log(), GbkFormat(u8"[l_serialno=%lld][%s]", static_cast<long long>(serial),
                             part.c_str()));
  Clock().SleepMs(kWriteBackFailurePauseMs);
  *lost = TDBErrorType::IsConnectionLost(e.what());
  if (*lost) return true;
  if (!IsTransientRefusal(e.what())) return false;  // the row's own fault: given up
  NoteRefusal(platform_conn_, e);
  TestPlatformDB();
  return true;
}

void TSendThreadMORV::Hold(HeldWriteBack held) {
  if (held_.empty()) held_retried_ = false;
  held_.push_back(std::move(held));
  held_count_.store(static_cast<int32_t>(held_.size()));
}

template <typename Call>
bool TSendThreadMORV::WriteBack(const char8_t* what, int64_t serial, const std::string& part,
                                Call call) {
  // The platform refused a write of this batch already: this one waits
  // behind it, in order.
  if (!held_.empty()) {
    Hold({what, serial, part, std::move(call)});
    return true;
  }
  for (int attempt = 1;; ++attempt) {
    try {
      call();
      platform_conn_.CallWatch().NoteWentThrough();
      return true;
    } catch (const std::exception& e) {
      bool lost = false;
      if (!WriteBackFailed(what, serial, part, e, &lost)) return false;
      // A call that died with its connection is made once more on the
      // restored one; otherwise it waits for the next pass.
      if (lost && attempt == 1 && TestPlatformDB()) continue;
      Hold({what, serial, part, std::move(call)});
      return true;
    }
  }
}

bool TSendThreadMORV::RetryHeldWriteBacks() {
  while (!held_.empty()) {
    HeldWriteBack& held = held_.front();
    try {
      held.call();
      platform_conn_.CallWatch().NoteWentThrough();
    } catch (const std::exception& e) {
      bool lost = false;
      if (WriteBackFailed(held.what, held.serial, held.part, e, &lost)) {
        if (lost) TestPlatformDB();
        return false;  // still refused: the rest wait behind it
      }
      // Failed for good: given up like any other write-back.
    }
    held_.pop_front();
    held_count_.store(static_cast<int32_t>(held_.size()));
  }
  return true;
}

bool TSendThreadMORV::HeldClearedBeforePart() {
  if (held_.empty()) return true;
  if (held_retried_) return false;
  held_retried_ = true;
  return RetryHeldWriteBacks();
}

void TSendThreadMORV::SubmitPart(const SendMessage& message, const std::string& part,
                                 int32_t part_no, bool last_part, int32_t split_count) {
  // While write-backs are held, nothing more goes to the gateway: the part
  // is handed back for resend behind them.
  bool success = HeldClearedBeforePart();
  bool written = false;
  int64_t send_serial = 0;
  int32_t content_id = 0;
  if (success && !DrawSendSerial(&send_serial)) success = false;
  if (success && !DrawContentId(&content_id)) success = false;
  if (success && !InsertRecipient(content_id, message.mobile)) success = false;
  if (success) {
    if (InsertText(content_id, message, part)) {
      written = true;
      sent_count_.fetch_add(1);
      gateway_conn_.CallWatch().NoteWentThrough();
    } else {
      RemoveRecipientsLater(content_id);
    }
  }
  const int64_t serial = message.serial;
  if (written) {
    WriteBack(u8"归档已发短信出错：", serial, part,
              [this, serial, send_serial, part, part_no, last_part, split_count,
               ad = msg_info_.AdContent] {
                Archive(serial, send_serial, part, part_no, last_part, split_count, ad);
              });
  } else {
    WriteBack(u8"设置短信重发出错：", serial, part,
              [this, serial, part, last_part] { Resend(serial, part, last_part); });
  }
}

void TSendThreadMORV::SubmitAnnouncementPart(TDbRows& batch, const SendMessage& first,
                                             int64_t* serial, const std::string& part,
                                             int32_t part_no, bool last_part,
                                             int32_t split_count, int32_t part_count) {
  // While write-backs are held, nothing more goes to the gateway: the part
  // is handed back for resend behind them.
  bool success = HeldClearedBeforePart();
  bool written = false;
  int64_t send_serial = 0;
  int32_t content_id = 0;
  if (success && !DrawSendSerial(&send_serial)) success = false;
  if (success && !DrawContentId(&content_id)) success = false;
  if (success) {
    // One recipient row per batch row; rows written before a failure stay.
    for (batch.First(); !batch.Eof(); batch.Next()) {
      if (!InsertRecipient(content_id, TrimControl(batch.AsString("c_mobile")))) {
        success = false;
        break;
      }
    }
  }
  if (success) {
    if (InsertText(content_id, first, part)) {
      written = true;
      gateway_conn_.CallWatch().NoteWentThrough();
    } else {
      RemoveRecipientsLater(content_id);
    }
  }
  if (written) {
    for (batch.First(); !batch.Eof(); batch.Next()) {
      *serial = ParseSerial(batch.AsString("l_serialno"));
      const int64_t row_serial = *serial;
      if (!WriteBack(u8"归档已发短信出错：", row_serial, part,
                     [this, row_serial, send_serial, part, part_no, last_part, split_count,
                      ad = msg_info_.AdContent] {
                       Archive(row_serial, send_serial, part, part_no, last_part, split_count,
                               ad);
                       sent_count_.fetch_add(1);
                     }))
        break;
    }
  } else {
    const int64_t row_serial = *serial;
    WriteBack(u8"设置短信重发出错：", row_serial, part,
              [this, row_serial, part, last_part, part_count, mark = first.fetch_mark] {
                Resend2(row_serial, part, last_part, part_count, mark);
              });
  }
}

}  // namespace spmorv
