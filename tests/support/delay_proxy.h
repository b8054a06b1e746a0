// A slow link on loopback: a TCP proxy that listens on 127.0.0.1 (a free
// port) and relays every connection to 127.0.0.1:target, holding each
// chunk it reads for a fixed time before passing it on, in both
// directions. Chunks keep their order; several may be on the way at once,
// as on a link with a long delay.
#ifndef SPMORV_TESTS_SUPPORT_DELAY_PROXY_H_
#define SPMORV_TESTS_SUPPORT_DELAY_PROXY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace spmorv::test {

class DelayProxy {
 public:
  // Raises std::runtime_error when it cannot listen.
  DelayProxy(int target_port, int delay_ms);
  ~DelayProxy();  // closes every relayed connection and joins its threads
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }
  // Chunks relayed so far, both directions.
  int64_t Chunks() const { return chunks_.load(); }

 private:
  void AcceptLoop();
  void Relay(int from, int to);

  int target_port_;
  int delay_ms_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> chunks_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> relays_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_DELAY_PROXY_H_
