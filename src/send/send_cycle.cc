// The send cycle: the loop a send worker's body runs between start-up and
// exit. Each pass waits when the last one asked for it, tests both
// connections, holds back while the gateway's queue is over the limit,
// fetches a batch of waiting messages and processes it.
#include <exception>
#include <string>

#include "common/db_error_type.h"
#include "common/gbk_format.h"
#include "common/service_log.h"
#include "common/transient_error.h"
#include "config/spmorv_item.h"
#include "platform/clock.h"
#include "platform/copy_into.h"
#include "platform/text_encoding.h"
#include "send/message_shaping.h"
#include "common/row_values.h"
#include "send/send_thread_morv.h"

namespace spmorv {
namespace {

constexpr int64_t kPauseSeconds = 60;
// After the platform refused for a while (transient_error.h), or the
// gateway refused a part of the batch: the next pass looks again this
// soon, so the worker moves within seconds of the end of the refusal.
constexpr int64_t kRefusedRetrySeconds = 5;
constexpr int64_t kWaitStepMs = 1200;
constexpr char kQueueCountSql[] = "select count(1) from tl_imt_sms_content where numstate = 0";

}  // namespace

bool TSendThreadMORV::WaitMoreThan(int64_t cycle_start_ms, int64_t seconds) {
  for (;;) {
    int64_t elapsed_ms = Clock().MonotonicMs() - cycle_start_ms;
    if (elapsed_ms < 0) elapsed_ms = -elapsed_ms;
    if (elapsed_ms / 1000 > seconds) return true;
    if (Terminated()) return false;
    Clock().SleepMs(kWaitStepMs);
  }
}

void TSendThreadMORV::RunSendCycle() {
  bool idle = false;
  bool pause = false;
  int64_t cycle_start = Clock().MonotonicMs();
  const int32_t send_type = channel_->SendType;
  const std::string notice = send_type == 2 ? "1" : "0";
  // However the cycle is left, held write-backs get one more try, so that
  // a stopping worker leaves no taken row to its lease when it can help it.
  struct RetryHeldOnExit {
    TSendThreadMORV* worker;
    ~RetryHeldOnExit() {
      if (!worker->removals_held_.empty()) worker->RetryHeldRemovals();
      if (!worker->held_.empty()) worker->RetryHeldWriteBacks();
    }
  } retry_held_on_exit{this};

  for (;;) {
    if (Terminated()) return;
    if (idle && !WaitMoreThan(cycle_start, static_cast<int64_t>(channel_->FetchSep) * 60)) return;
    if (pause && !WaitMoreThan(cycle_start, kPauseSeconds)) return;
    pause = false;
    cycle_start = Clock().MonotonicMs();

    // A session that was refused as read-only is not tested but replaced.
    if (reopen_platform_) platform_conn_.Close();
    if (reopen_gateway_) gateway_conn_.Close();
    reopen_platform_ = reopen_gateway_ = false;
    const bool platform_works = TestPlatformDB();
    // Write-backs that the platform refused come before anything new is
    // taken, and need the platform only; while it still refuses, the pass
    // ends here.
    if (platform_works && !RetryHeldWriteBacks()) {
      idle = false;
      if (!WaitMoreThan(cycle_start, kRefusedRetrySeconds)) return;
      continue;
    }
    if (!platform_works || !TestGatewayDB()) {
      pause = true;
      idle = false;
      continue;
    }
    // Recipient rows the gateway did not let go of.
    RetryHeldRemovals();

    if (channel_->QueueLength > 0) {
      bool next_pass = false;
      if (QueueIsFull(&next_pass, &pause)) {
        idle = false;
        continue;
      }
      if (next_pass) {
        idle = false;
        continue;
      }
    }

    try {
      idle = !Fetch(send_type, notice);
      platform_conn_.CallWatch().NoteWentThrough();
    } catch (const std::exception& e) {
      LogError(Log(), Tag() + Gbk(u8"获取待发短信失败: ") + e.what() + ".");
      const bool lost = TDBErrorType::IsConnectionLost(e.what());
      idle = false;
      if (!lost && IsTransientRefusal(e.what())) {
        NoteRefusal(platform_conn_, e);
        pause = false;
        if (!WaitMoreThan(cycle_start, kRefusedRetrySeconds)) return;
        continue;
      }
      pause = !lost;
      continue;
    }

    try {
      if (send_type == 2) {
        ProcessAnnouncement();
      } else {
        ProcessPerMessage();
      }
    } catch (const std::exception& e) {
      LogDetail(Log(), Tag() + Gbk(u8"出现错误,") + e.what());
    }
    if (gateway_refused_) {
      gateway_refused_ = false;
      if (!WaitMoreThan(cycle_start, kRefusedRetrySeconds)) return;
    }
  }
}

// True when the gateway holds more waiting texts than QueueLength (the
// pass then pauses). A failed count of a lost connection ends the pass at
// once (*next_pass); any other failed count lets the pass go on.
bool TSendThreadMORV::QueueIsFull(bool* next_pass, bool* pause) {
  try {
    queue_query_->Close();
    queue_query_->SetSql(kQueueCountSql);
    queue_query_->Open();
    const int64_t waiting = queue_query_->Rows().AsInt64(0);
    if (waiting > channel_->QueueLength) {
      LogInfo(Log(), Tag() + Gbk(u8"SP待发短信数量已达到上限，暂时不能发送短信."));
      *pause = true;
      return true;
    }
  } catch (const std::exception& e) {
    LogError(Log(), Tag() + Gbk(u8"获取SP待发短信数量失败: ") + e.what() + ".");
    if (TDBErrorType::IsConnectionLost(e.what())) {
      *pause = false;
      *next_pass = true;
    }
  }
  return false;
}

// Opens the batch; true when it has rows.
bool TSendThreadMORV::Fetch(int32_t send_type, const std::string& notice) {
  TDbStoredProc& p = *fetch_proc_;
  p.Close();
  p.SetProcedureName(send_type == 1 ? "pkg_sms_send.getUnsendSms" : "pkg_sms_send.getUnsendMMS");
  p.ClearParameters();
  p.AddInputString("p_pipe", 10, "20");
  p.AddInputString("p_childPipe", 10, std::to_string(channel_no_));
  p.AddInputString("p_clientip", 50, local_ip_);
  p.AddInputString("p_threadno", 10, std::to_string(thread_no_));
  p.AddInputString("p_segment", 50, segment_filter_);
  p.AddInputInt32("p_rowcnt", channel_->FetchCnt);
  p.AddInputString("p_mms", 10, "0");
  p.AddInputString("p_specifypipe", 10, "0");
  if (send_type != 1) p.AddInputString("p_notice", 8, notice);
  p.Execute();
  return !p.Eof();
}

TSendThreadMORV::FetchColumns TSendThreadMORV::ColumnsOf(const TDbRows& rows) {
  FetchColumns c;
  c.serial = rows.FindField("l_serialno");
  c.mobile = rows.FindField("c_mobile");
  c.content = rows.FindField("c_content");
  c.date_begin = rows.FindField("c_limmitdatebegin");
  c.date_end = rows.FindField("c_limmitdateend");
  c.add_advert = rows.FindField("c_addadvert");
  c.fetch_mark = rows.FindField("c_getdatasign");
  return c;
}

// The field at `index`; a field the batch lacks (index -1) raises as a
// read by name does.
static std::string_view FieldOf(const TDbRows& rows, int index, const char* name) {
  if (index < 0) rows.AsString(name);
  return rows.View(index);
}

const TSendThreadMORV::DefaultValidity& TSendThreadMORV::ValidityFor(const LocalDateTime& today) {
  DefaultValidity& v = validity_;
  if (v.year != today.year || v.month != today.month || v.day != today.day) {
    v.year = today.year;
    v.month = today.month;
    v.day = today.day;
    v.from = FormatDateIso(today) + " 00:00:00";
    v.to = FormatDateIso(AddDays(today, 3)) + " 23:59:59";
  }
  return v;
}

SendMessage TSendThreadMORV::MessageFromRow(const TDbRows& rows, bool with_fetch_mark) {
  SendMessage m;
  MessageFromRow(rows, ColumnsOf(rows), with_fetch_mark, &m);
  return m;
}

void TSendThreadMORV::MessageFromRow(const TDbRows& rows, const FetchColumns& c,
                                     bool with_fetch_mark, SendMessage* m) {
  m->serial = ParseSerial(FieldOf(rows, c.serial, "l_serialno"));
  CopyInto(m->mobile, TrimControlView(FieldOf(rows, c.mobile, "c_mobile")));
  CopyInto(m->content, FieldOf(rows, c.content, "c_content"));
  m->carrier = GetCarrier(context_->MessageRules, m->mobile);
  const LocalDateTime today = Clock().Now();
  const std::string_view begin = TrimControlView(FieldOf(rows, c.date_begin, "c_limmitdatebegin"));
  const std::string_view end = TrimControlView(FieldOf(rows, c.date_end, "c_limmitdateend"));
  const DefaultValidity& fallback = ValidityFor(today);
  if (begin.empty()) {
    m->valid_from = fallback.from;
  } else {
    m->valid_from.assign(begin).append(" 00:00:00");
  }
  if (end.empty()) {
    m->valid_to = fallback.to;
  } else {
    m->valid_to.assign(end).append(" 23:59:59");
  }
  msg_info_.Clear();
  msg_info_.AddAdvert = FieldOf(rows, c.add_advert, "c_addadvert") == "1";
  m->fetch_mark.clear();
  if (with_fetch_mark) m->fetch_mark.assign(TrimControlView(FieldOf(rows, c.fetch_mark, "c_getdatasign")));
}

int32_t TSendThreadMORV::Shape(const SendMessage& message) {
  return PrepareMessage(context_->MessageRules, Log(), long_, sign_len_, message.content,
                        message.carrier, &msg_info_, &parts_);
}

void TSendThreadMORV::ProcessPerMessage() {
  const TDbRows& rows = fetch_proc_->Rows();
  const FetchColumns columns = ColumnsOf(rows);
  SendMessage message;
  for (int i = 0; i < rows.RecordCount(); ++i) {
    // Rows are read in place: the fetch call is not touched until the
    // whole batch is done.
    MessageFromRow(rows, columns, false, &message);
    const int32_t split_count = Shape(message);
    // An empty ordinary message has no part: neither submitted nor
    // written back.
    for (std::size_t k = 0; k < parts_.size(); ++k)
      SubmitPart(message, parts_[k], static_cast<int32_t>(k + 1), k + 1 == parts_.size(),
                 split_count);
    fetch_proc_->Next();
  }
}

void TSendThreadMORV::ProcessAnnouncement() {
  TDbRows batch = fetch_proc_->Rows();  // walked from the first row for every part
  if (batch.Eof()) return;
  const SendMessage first = MessageFromRow(batch, true);
  const int32_t split_count = Shape(first);
  int64_t serial = first.serial;
  for (std::size_t k = 0; k < parts_.size(); ++k)
    SubmitAnnouncementPart(batch, first, &serial, parts_[k], static_cast<int32_t>(k + 1),
                           k + 1 == parts_.size(), split_count, static_cast<int32_t>(parts_.size()));
}

}  // namespace spmorv
