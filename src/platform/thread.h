// A thread object with a terminate request and a wait for its end.
//
// The body runs in Execute(). A thread is created idle and begins when
// Start() is called, so a derived constructor can finish building its
// members first. Terminate() only raises the request; the body looks at
// Terminated() in its loops. Derived classes must call WaitFor() in their
// own destructor, before their members go away; the base destructor waits
// as a last resort only.
#ifndef SPMORV_PLATFORM_THREAD_H_
#define SPMORV_PLATFORM_THREAD_H_

#include <atomic>
#include <mutex>
#include <thread>

namespace spmorv {

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();

  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Begins the body on a new thread. Throws std::system_error when the
  // thread cannot be created. Calling it twice does nothing.
  void Start();

  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // True once Execute() has returned (or thrown).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // Blocks until the body has ended. Safe to call from several threads and
  // more than once; a thread never waits for itself.
  void WaitFor();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex join_mutex_;
  std::thread thread_;
};

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_THREAD_H_
