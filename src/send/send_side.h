// The sending side as the exports see it: the send manager, the start
// thread that builds it, the starting flag and the cached send total.
//
// One instance per process, never destroyed (no thread is ever joined
// from a static destructor).
#ifndef SPMORV_SEND_SEND_SIDE_H_
#define SPMORV_SEND_SEND_SIDE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "spmorv/host_abi.h"

namespace spmorv {

template <typename T>
class NoDestructor;

class TPipeSend;
class TStartThread;

class SendSide {
 public:
  static SendSide& Instance();

  // Cached total := 0, starting flag := true, then a start thread builds
  // the manager from the process's channel list. When the thread cannot be
  // created the flag is cleared again. Does nothing while a manager or a
  // start thread still exists.
  void Start(THostContext* context);
  bool IsStarting() const { return starting_.load(); }
  // Waits for the start thread's end and releases it.
  void FreeStartingThread();

  bool IsRun();
  int32_t GetSendCount();
  int32_t CachedSendCount() const { return cached_total_.load(); }
  void Stop();
  // With a manager that is neither running nor still being built: frees
  // its workers and the manager.
  void Free();

 private:
  friend class TStartThread;
  template <typename T>
  friend class NoDestructor;
  SendSide() = default;

  // Called by the start thread.
  void Publish(std::unique_ptr<TPipeSend> manager);
  TPipeSend* Manager();
  void FinishStarting() { starting_.store(false); }

  std::mutex mutex_;  // guards manager_ and start_thread_
  std::unique_ptr<TPipeSend> manager_;
  std::unique_ptr<TStartThread> start_thread_;
  std::atomic<bool> starting_{false};
  std::atomic<int32_t> cached_total_{0};
};

}  // namespace spmorv

#endif  // SPMORV_SEND_SEND_SIDE_H_
