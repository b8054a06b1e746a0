// A listener on 127.0.0.1 (a free port) that takes every connection and
// never speaks: it closes each one at once, after a silence of `hold_ms`,
// or (hold_ms < 0) only when it is destroyed, as a server that is going
// down, slow to refuse, or hung after accepting. Each connect made to it
// fails; the count of accepted connections counts the attempts.
#ifndef SPMORV_TESTS_SUPPORT_LOOPBACK_LISTENER_H_
#define SPMORV_TESTS_SUPPORT_LOOPBACK_LISTENER_H_

#include <atomic>
#include <thread>
#include <vector>

namespace spmorv::test {

class LoopbackListener {
 public:
  // Raises std::runtime_error when it cannot listen.
  explicit LoopbackListener(int hold_ms = 0);
  ~LoopbackListener();  // closes every connection it holds
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void AcceptLoop(int hold_ms);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // kept open until the end; the accept thread's own
  std::thread thread_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_LOOPBACK_LISTENER_H_
