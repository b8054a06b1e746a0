/*
 * Runs one receive worker for each channel record with UseReceive set and adds up their counts.
 * Start appends the items one at a time, and the other calls walk that list under mutex_, so they
 * work while it is still filling. Stop just raises requests; FreeThreads destroys the workers once
 * none runs, and ReleaseWorkers hands over those that are left. An item stays in the list without
 * its worker and keeps the counts last read from it.
 */
#include "receive/pipe_receive.h"

#include <exception>
#include <string>

#include "common/gbk_format.h"
#include "common/service_log.h"
#include "config/spmorv_item.h"
#include "platform/clock.h"
#include "receive/receive_thread_morv.h"

namespace spmorv {
namespace {
constexpr int64_t kPauseAfterRecordMs = 1000;
}  // namespace

TPipeReceiveItem::TPipeReceiveItem() = default;
TPipeReceiveItem::~TPipeReceiveItem() = default;

void TPipeReceiveItem::Init(TSPMORVItem* channel, THostContext* context) {
  up_count_ = 0;
  fail_count_ = 0;
  worker_.reset();
  try {
    worker_ = std::make_unique<TReceiveThreadMORV>(context, channel);
  } catch (const std::exception& e) {
    // The message goes through a null log when there is no context, so the failure path itself
    // never dereferences it.
    LogError(context != nullptr ? context->Log : nullptr,
             GbkFormat(u8"创建MORV通道%d接收短信线程出错: %s", channel->PipeNO, e.what()));
  }
}

bool TPipeReceiveItem::IsRun() const {
  return worker_ != nullptr && worker_->RunState() != kRunStateEnded;
}

int32_t TPipeReceiveItem::GetUpCount() {
  // Refreshes the stored count while the worker exists; afterwards the value from the last such
  // call is returned.
  if (worker_ != nullptr) up_count_ = worker_->UpCount();
  return up_count_;
}

int32_t TPipeReceiveItem::GetFailCount() {
  if (worker_ != nullptr) fail_count_ = worker_->FailCount();
  return fail_count_;
}

TPipeReceive::TPipeReceive(THostContext* context)
    : context_(context),
      watchdog_(std::make_unique<TStallWatchdog>(context != nullptr ? context->Log : nullptr,
                                                 [this] { return WatchedCalls(); },
                                                 ConfiguredStallSeconds())) {}

// The watchdog goes first because its callback locks mutex_ and walks items_, which must both
// still exist.
TPipeReceive::~TPipeReceive() { watchdog_.reset(); }

std::vector<WatchedCall> TPipeReceive::WatchedCalls() {
  std::vector<WatchedCall> calls;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : items_) {
    TReceiveThreadMORV* w = item->Worker();
    // Null when construction failed or the worker was released.
    if (w == nullptr) continue;
    AddWorkerCalls(w->Tag(), w->PlatformCallWatch(), w->GatewayCallWatch(), &calls);
  }
  return calls;
}

void TPipeReceive::Start(const TSPMORV& channels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One slot per record, receiving or not, yet slots are filled by position in items_: with
    // three records of which the second does not receive, slots 0 and 1 are used and slot 2 stays
    // 0.
    up_totals_.assign(static_cast<std::size_t>(channels.Count()), 0);
    fail_totals_.assign(static_cast<std::size_t>(channels.Count()), 0);
  }
  for (int i = 0; i < channels.Count(); ++i) {
    TSPMORVItem* record = channels.Items(i);
    if (record != nullptr && record->UseReceive) {
      auto item = std::make_unique<TPipeReceiveItem>();
      item->Init(record, context_);
      // The flag check and the append share one lock, so a concurrent Stop either has set the flag
      // already or finds the item in the list.
      std::lock_guard<std::mutex> lock(mutex_);
      // A stop that came while this worker was being built reaches it here.
      if (stop_requested_ && item->Worker() != nullptr) item->Worker()->Terminate();
      items_.push_back(std::move(item));
    }
    Clock().SleepMs(kPauseAfterRecordMs);
  }
}

bool TPipeReceive::IsRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : items_)
    if (item->IsRun()) return true;
  return false;
}

int32_t TPipeReceive::GetUpCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t j = 0; j < items_.size() && j < up_totals_.size(); ++j)
    up_totals_[j] = items_[j]->GetUpCount();
  int32_t sum = 0;
  for (int32_t t : up_totals_) sum += t;
  return sum;
}

int32_t TPipeReceive::GetFailCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t j = 0; j < items_.size() && j < fail_totals_.size(); ++j)
    fail_totals_[j] = items_[j]->GetFailCount();
  int32_t sum = 0;
  for (int32_t t : fail_totals_) sum += t;
  return sum;
}

void TPipeReceive::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_requested_ = true;
  for (auto& item : items_)
    if (item->Worker() != nullptr) item->Worker()->Terminate();
}

void TPipeReceive::FreeThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A single running worker leaves all of them in place, so the wait below is short and mutex_ is
  // not held for long.
  for (const auto& item : items_)
    if (item->IsRun()) return;
  for (auto& item : items_) item->ReleaseWorker().reset();  // waits for the thread's end
}

std::vector<std::unique_ptr<TReceiveThreadMORV>> TPipeReceive::ReleaseWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::unique_ptr<TReceiveThreadMORV>> workers;
  for (auto& item : items_)
    if (auto w = item->ReleaseWorker()) workers.push_back(std::move(w));
  return workers;
}

int TPipeReceive::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(items_.size());
}

}  // namespace spmorv
