#include "send/send_side.h"

#include "send/pipe_send.h"
#include "send/start_thread.h"
#include "platform/no_destructor.h"

namespace spmorv {

SendSide& SendSide::Instance() {
  static NoDestructor<SendSide> side;  // never destroyed: see the header
  return *side.get();
}

void SendSide::Start(THostContext* context) {
  if (context == nullptr) return;  // nothing to start for, nowhere to report
  std::lock_guard<std::mutex> lock(mutex_);
  // A second start over a side that exists would orphan running workers:
  // the host frees the side (and the start thread) first.
  if (manager_ != nullptr || start_thread_ != nullptr) return;
  cached_total_.store(0);
  starting_.store(true);
  try {
    start_thread_ = std::make_unique<TStartThread>(this, context);
    start_thread_->Start();
  } catch (...) {
    start_thread_.reset();
    // No start thread, so nobody would ever clear the flag.
    starting_.store(false);
  }
}

void SendSide::FreeStartingThread() {
  std::unique_ptr<TStartThread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread = std::move(start_thread_);
  }
  thread.reset();  // waits for the body's end
}

void SendSide::Publish(std::unique_ptr<TPipeSend> manager) {
  std::lock_guard<std::mutex> lock(mutex_);
  manager_ = std::move(manager);
}

TPipeSend* SendSide::Manager() {
  std::lock_guard<std::mutex> lock(mutex_);
  return manager_.get();
}

bool SendSide::IsRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  return manager_ != nullptr && manager_->IsRun();
}

int32_t SendSide::GetSendCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manager_ != nullptr) cached_total_.store(manager_->GetSendCount());
  return cached_total_.load();
}

void SendSide::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manager_ != nullptr) manager_->Stop();
}

void SendSide::Free() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A manager the start thread is still filling counts as running.
  if (manager_ == nullptr || starting_.load() || manager_->IsRun()) return;
  manager_->FreeThreads();
  manager_.reset();
}

}  // namespace spmorv
