#include "receive/receive_side.h"

#include <exception>
#include <string>

#include "common/service_log.h"
#include "config/morv_config.h"
#include "platform/text_encoding.h"
#include "receive/pipe_receive.h"
#include "receive/receive_thread_morv.h"
#include "platform/no_destructor.h"

namespace spmorv {

ReceiveSide& ReceiveSide::Instance() {
  static NoDestructor<ReceiveSide> side;  // never destroyed: see the header
  return *side.get();
}

void ReceiveSide::Start(THostContext* context) {
  if (context == nullptr) return;  // nothing to start for, nowhere to report
  std::lock_guard<std::mutex> start_lock(start_mutex_);
  ReclaimOrphans();
  try {
    TPipeReceive* manager;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A second start over a live manager would orphan its workers unseen.
      if (manager_ != nullptr) return;
      manager_ = std::make_unique<TPipeReceive>(context);
      manager = manager_.get();
    }
    // Filled outside the state lock: the exports of other host threads see
    // the manager while it fills.
    LogUnreadableChannelFile(context->Log);
    TSPMORVConfig* config = TheConfig();
    if (config != nullptr) manager->Start(config->List());
  } catch (const std::exception& e) {
    LogError(context != nullptr ? context->Log : nullptr,
             Gbk(u8"启动MORV短信接收出错: ") + e.what());
  }
}

bool ReceiveSide::IsRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  return manager_ != nullptr && manager_->IsRun();
}

int32_t ReceiveSide::GetUpCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manager_ != nullptr) cached_up_.store(manager_->GetUpCount());
  return cached_up_.load();
}

int32_t ReceiveSide::GetFailCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manager_ != nullptr) cached_fail_.store(manager_->GetFailCount());
  return cached_fail_.load();
}

void ReceiveSide::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manager_ != nullptr) manager_->Stop();
}

void ReceiveSide::Free() {
  std::lock_guard<std::mutex> start_lock(start_mutex_);  // never during a start
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (manager_ != nullptr) {
      manager_->FreeThreads();
      for (auto& worker : manager_->ReleaseWorkers()) {
        worker->Terminate();
        orphans_.push_back(std::move(worker));
      }
      manager_.reset();
    }
    CollectEndedOrphansLocked();
  }
}

void ReceiveSide::CollectEndedOrphansLocked() {
  std::vector<std::unique_ptr<TReceiveThreadMORV>> still_running;
  for (auto& w : orphans_)
    if (w->RunState() != kRunStateEnded) still_running.push_back(std::move(w));
  orphans_ = std::move(still_running);  // the ended ones are destroyed here
}

void ReceiveSide::ReclaimOrphans() {
  std::vector<std::unique_ptr<TReceiveThreadMORV>> orphans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    orphans.swap(orphans_);
  }
  for (auto& w : orphans) w->Terminate();
  orphans.clear();  // each destructor waits for its thread
}

int ReceiveSide::OrphanCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(orphans_.size());
}

}  // namespace spmorv
