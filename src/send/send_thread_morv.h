// A send worker (TSendThreadMORV): one thread that moves the waiting
// messages of one channel from the platform database into the gateway
// database, on two connections of its own.
//
// The worker is built on the creating thread (the send start thread) and
// runs its body on its own thread: start-up, the send cycle
// (send_cycle.cc), exit. Submission of each part and the write-back to the
// platform are in gateway_submission.cc.
#ifndef SPMORV_SEND_SEND_THREAD_MORV_H_
#define SPMORV_SEND_SEND_THREAD_MORV_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/sms_info.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "send/message_preparation.h"
#include "spmorv/host_abi.h"

namespace spmorv {

class TSPMORVItem;
class TDbRows;

// One waiting message as the fetch delivered it.
struct SendMessage {
  int64_t serial = 0;
  std::string mobile;      // trimmed
  std::string content;     // as delivered
  uint8_t carrier = 3;
  std::string valid_from;  // "yyyy-mm-dd 00:00:00"
  std::string valid_to;    // "yyyy-mm-dd 23:59:59"
  std::string fetch_mark;  // announcements only
};

class TSendThreadMORV : public TThread {
 public:
  // Builds the worker and starts its thread. Raises when the platform
  // parameter "SmsSignLen" cannot be read or is not a number: the thread
  // then never runs.
  TSendThreadMORV(THostContext* context, TSPMORVItem* channel, int32_t thread_no);
  ~TSendThreadMORV() override;

  uint8_t RunState() const { return run_state_.load(); }
  int32_t SentCount() const { return sent_count_.load(); }
  // Statements refused for a while (transient_error.h) since the start,
  // and the write-backs now held for the next pass.
  int32_t RefusedCount() const { return refused_count_.load(); }
  int32_t HeldWriteBacks() const { return held_count_.load(); }

  int32_t ChannelNo() const { return channel_no_; }
  int32_t ThreadNo() const { return thread_no_; }
  const std::string& SegmentFilter() const { return segment_filter_; }
  const std::string& LocalIP() const { return local_ip_; }
  const TLongSwitches& LongSwitches() const { return long_; }
  int32_t SignLen() const { return sign_len_; }

  // The connection tests with recovery, on the worker's own thread.
  bool TestPlatformDB();
  bool TestGatewayDB();

  // "[MORV通道%d发送线程%d]", and the calls the worker is inside, for the
  // manager's stall watchdog.
  std::string Tag() const;
  TDbCallWatch& PlatformCallWatch() { return platform_conn_.CallWatch(); }
  TDbCallWatch& GatewayCallWatch() { return gateway_conn_.CallWatch(); }

 protected:
  void Execute() override;

 private:
  // send_cycle.cc
  void RunSendCycle();
  bool WaitMoreThan(int64_t cycle_start_ms, int64_t seconds);  // false: terminated
  bool QueueIsFull(bool* stop_pass, bool* pause);
  bool Fetch(int32_t send_type, const std::string& notice);
  void ProcessPerMessage();
  void ProcessAnnouncement();
  // Where the batch holds each field the worker reads (-1: missing).
  struct FetchColumns {
    int serial, mobile, content, date_begin, date_end, add_advert, fetch_mark;
  };
  static FetchColumns ColumnsOf(const TDbRows& rows);
  SendMessage MessageFromRow(const TDbRows& rows, bool with_fetch_mark);
  // Fills *m from the current row, every field anew; a message filled row
  // after row keeps the room of its strings.
  void MessageFromRow(const TDbRows& rows, const FetchColumns& columns, bool with_fetch_mark,
                      SendMessage* m);
  // The validity of a message without dates of its own, made once a day.
  struct DefaultValidity {
    int year = 0, month = 0, day = 0;
    std::string from, to;
  };
  const DefaultValidity& ValidityFor(const LocalDateTime& today);
  int32_t Shape(const SendMessage& message);

  // gateway_submission.cc
  void SubmitPart(const SendMessage& message, const std::string& part, int32_t part_no,
                  bool last_part, int32_t split_count);
  void SubmitAnnouncementPart(TDbRows& batch, const SendMessage& first, int64_t* serial,
                              const std::string& part, int32_t part_no, bool last_part,
                              int32_t split_count, int32_t part_count);
  bool DrawSendSerial(int64_t* send_serial);
  bool DrawContentId(int32_t* content_id);
  bool InsertRecipient(int32_t content_id, const std::string& mobile);
  bool InsertText(int32_t content_id, const SendMessage& message, const std::string& part);
  // False when the gateway refused the removal for a while or lost its
  // connection: the rows may be removed later.
  bool RemoveRecipients(int32_t content_id);
  void RemoveRecipientsLater(int32_t content_id);
  // Removals held for the head of a pass; false while still refused.
  bool RetryHeldRemovals();
  void Archive(int64_t serial, int64_t send_serial, const std::string& part, int32_t part_no,
               bool last_part, int32_t split_count, const std::string& ad_content);
  void Resend(int64_t serial, const std::string& part, bool last_part);
  void Resend2(int64_t serial, const std::string& part, bool last_part, int32_t part_count,
               const std::string& fetch_mark);
  // Runs a write-back call (a closure that owns its values); on failure
  // reports it with `what`, pauses and tests the platform connection. A
  // call the platform refused for a while, or lost with its connection, is
  // held for the next pass, and so is every later one of the batch. False
  // only when the call failed for good.
  template <typename Call>
  bool WriteBack(const char8_t* what, int64_t serial, const std::string& part, Call call);
  // A write-back that waits for the next pass: the report texts and the call.
  struct HeldWriteBack {
    const char8_t* what;
    int64_t serial;
    std::string part;
    std::function<void()> call;
  };
  void Hold(HeldWriteBack held);
  // Makes the held write-backs in order, at the head of a pass. False when
  // the platform still refuses: the pass must not fetch.
  bool RetryHeldWriteBacks();
  // Before a part: true when nothing is held, or when the held calls went
  // through at their one try since they were held.
  bool HeldClearedBeforePart();
  // Reports a failed write-back; true when it may be tried again later.
  bool WriteBackFailed(const char8_t* what, int64_t serial, const std::string& part,
                       const std::exception& e, bool* lost);
  // Counts a statement refused for a while on `conn`, for RefusedCount and
  // the stall watchdog; a read-only session is closed at the next pass.
  void NoteRefusal(TDbConnection& conn, const std::exception& e);
  void GatewayStepFailed(const char8_t* what, const std::exception& e, const std::string& sql);

  // A statement text that depends on the engine, made again only when the
  // connection's engine changes.
  struct EngineText {
    std::optional<DbEngine> engine;
    std::string text;
  };
  static const std::string& TextFor(EngineText& cache, const TDbConnection& conn,
                                    std::string (*make)(const TDbDialect&));
  // Readies `q` for a run of `sql` whose parameter list (`count` of them)
  // is kept from the last run; false when the caller must add it anew.
  static bool KeepsParams(TDbQuery& q, const std::string& sql, size_t count);

  TLogMgr* Log() const;
  std::string PlatformConnectionString() const;

  THostContext* context_;
  TSPMORVItem* channel_;
  int32_t channel_no_;
  int32_t thread_no_;
  std::atomic<uint8_t> run_state_{kRunStateBuilt};
  std::atomic<int32_t> sent_count_{0};
  std::atomic<int32_t> refused_count_{0};
  std::atomic<int32_t> held_count_{0};
  std::deque<HeldWriteBack> held_;
  std::deque<int32_t> removals_held_;  // content ids whose text row failed
  bool held_retried_ = false;  // the parts of a batch tried the held calls
  bool gateway_refused_ = false;  // the gateway refused a part of this batch
  bool reopen_platform_ = false;  // a read-only session, closed at the next pass
  bool reopen_gateway_ = false;
  std::string local_ip_;
  std::string segment_filter_;
  TLongSwitches long_;
  int32_t sign_len_ = 0;

  TDbConnection platform_conn_;
  TDbConnection gateway_conn_;
  std::unique_ptr<TDbStoredProc> fetch_proc_;
  std::unique_ptr<TDbStoredProc> archive_proc_;
  std::unique_ptr<TDbStoredProc> resend_proc_;
  std::unique_ptr<TDbQuery> serial_query_;
  std::unique_ptr<TDbQuery> platform_test_;
  // The statements of every part, one prepared query each.
  std::unique_ptr<TDbQuery> content_id_query_;
  std::unique_ptr<TDbQuery> recipient_insert_;
  std::unique_ptr<TDbQuery> text_insert_;
  std::unique_ptr<TDbQuery> gateway_exec_;  // the rare ones
  std::unique_ptr<TDbQuery> queue_query_;
  std::unique_ptr<TDbQuery> gateway_test_;
  EngineText serial_sql_;
  EngineText content_id_sql_;
  EngineText text_insert_sql_;
  DefaultValidity validity_;
  std::vector<std::string> parts_;
  TSMSInfo msg_info_;
};

}  // namespace spmorv

#endif  // SPMORV_SEND_SEND_THREAD_MORV_H_
