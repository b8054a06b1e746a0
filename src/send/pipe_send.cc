/*
 * Builds the workers of the channels that send, and lets the host poll, count, stop and free them
 * as one group. Start appends an item and then has it add its workers one by one, so calls from
 * other threads see a list that is still growing. Sent counts are pulled up on request, from
 * worker to item to manager. Stop only raises requests, so a caller stops, polls IsRun until it is
 * false and then calls FreeThreads.
 */
#include "send/pipe_send.h"

#include <stdexcept>

#include "config/spmorv_item.h"
#include "platform/clock.h"
#include "common/run_state.h"
#include "send/send_thread_morv.h"

namespace spmorv {
namespace {
constexpr int64_t kPauseAfterWorkerMs = 500;
}  // namespace

TPipeSendItem::TPipeSendItem(TPipeSend* manager) : manager_(manager) {}
TPipeSendItem::~TPipeSendItem() = default;

void TPipeSendItem::Init(TSPMORVItem* channel, THostContext* context) {
  channel_ = channel;
  channel_total_ = 0;
  if (channel == nullptr || !channel->UseSend) return;
  const int32_t n = channel->SendThreadCnt;
  // Checked before the cast below, which would turn -1 into a huge size; zero passes and leaves an
  // item without workers.
  if (n < 0) throw std::length_error("negative SendThreadCnt");
  {
    std::lock_guard<std::mutex> lock(manager_->mutex_);
    worker_counts_.assign(static_cast<std::size_t>(n), 0);
  }
  for (int32_t k = 1; k <= n; ++k) {
    // The constructor has already started the thread, so during the pause the worker runs without
    // being in workers_: IsRun and the counts do not see it yet.
    auto worker = std::make_unique<TSendThreadMORV>(context, channel, k);
    Clock().SleepMs(kPauseAfterWorkerMs);
    std::lock_guard<std::mutex> lock(manager_->mutex_);
    // A stop that came while this worker was being built reaches it here.
    if (manager_->stop_requested_) worker->Terminate();
    workers_.push_back(std::move(worker));
  }
}

bool TPipeSendItem::IsRunLocked() const {
  for (const auto& w : workers_)
    if (w != nullptr && w->RunState() != kRunStateEnded) return true;
  return false;
}

int32_t TPipeSendItem::GetSendCountLocked() {
  // Workers not yet built have a slot at 0. A freed worker is null and its slot keeps the count
  // last read, so the total does not drop.
  for (std::size_t k = 0; k < workers_.size() && k < worker_counts_.size(); ++k)
    if (workers_[k] != nullptr) worker_counts_[k] = workers_[k]->SentCount();
  int32_t sum = 0;
  for (int32_t c : worker_counts_) sum += c;
  channel_total_ = sum;
  return sum;
}

void TPipeSendItem::StopLocked() {
  for (auto& w : workers_)
    if (w != nullptr) w->Terminate();
}

void TPipeSendItem::FreeThreadsLocked() {
  // The resets below join threads under the manager's lock, so they wait until every worker has
  // reported its end.
  if (IsRunLocked()) return;
  for (auto& w : workers_) w.reset();  // waits for the thread's very end
}

void TPipeSendItem::WatchedCallsLocked(std::vector<WatchedCall>* calls) const {
  for (const auto& w : workers_) {
    if (w == nullptr) continue;
    AddWorkerCalls(w->Tag(), w->PlatformCallWatch(), w->GatewayCallWatch(), calls);
  }
}

TPipeSend::TPipeSend(THostContext* context)
    : context_(context),
      watchdog_(std::make_unique<TStallWatchdog>(context != nullptr ? context->Log : nullptr,
                                                 [this] { return WatchedCalls(); },
                                                 ConfiguredStallSeconds())) {}

TPipeSend::~TPipeSend() { watchdog_.reset(); }

std::vector<WatchedCall> TPipeSend::WatchedCalls() {
  std::vector<WatchedCall> calls;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : items_) item->WatchedCallsLocked(&calls);
  return calls;
}

void TPipeSend::Start(const TSPMORV& channels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Slots are filled by item, not by channel position: with channel 0 off and channel 1 on, the
    // first item writes slot 0 and slot 1 stays 0. The sum is the same.
    channel_totals_.assign(static_cast<std::size_t>(channels.Count()), 0);
  }
  try {
    for (int i = 0; i < channels.Count(); ++i) {
      TSPMORVItem* record = channels.Items(i);
      if (record == nullptr || !record->UseSend) continue;
      TPipeSendItem* item;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::make_unique<TPipeSendItem>(this));
        item = items_.back().get();
      }
      // Called without the lock, because Init takes it itself and a std::mutex cannot be locked
      // twice by one thread.
      item->Init(record, context_);
    }
  } catch (...) {
    // A channel that cannot be built ends the start; the channels built so
    // far run.
  }
}

bool TPipeSend::IsRun() {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& item : items_)
      if (item->IsRunLocked()) return true;
    return false;
  } catch (...) {
    // On an error the workers count as running, which keeps SendSide::Free from destroying the
    // manager.
    return true;
  }
}

int32_t TPipeSend::GetSendCount() {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t j = 0; j < items_.size(); ++j) {
      const int32_t count = items_[j]->GetSendCountLocked();
      if (j < channel_totals_.size()) channel_totals_[j] = count;
    }
    int32_t sum = 0;
    for (int32_t t : channel_totals_) sum += t;
    return sum;
  } catch (...) {
    return 0;
  }
}

void TPipeSend::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_requested_ = true;
  for (auto& item : items_) item->StopLocked();
}

void TPipeSend::FreeThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  // All items are checked before the first is freed, so a single running worker keeps every
  // worker.
  for (const auto& item : items_)
    if (item->IsRunLocked()) return;
  for (auto& item : items_) item->FreeThreadsLocked();
}

int TPipeSend::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(items_.size());
}

}  // namespace spmorv
