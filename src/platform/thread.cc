#include "platform/thread.h"

namespace spmorv {

TThread::~TThread() { WaitFor(); }

void TThread::Start() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable() || finished_.load()) return;
  thread_ = std::thread(&TThread::Run, this);
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A body that lets an error escape simply ends; nothing crosses the
    // thread boundary.
  }
  finished_.store(true, std::memory_order_release);
}

void TThread::WaitFor() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

}  // namespace spmorv
