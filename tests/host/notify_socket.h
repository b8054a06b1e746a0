// The service manager's side of the readiness protocol: a datagram socket
// of the test's own, named by NOTIFY_SOCKET while it exists, so that the
// code under test or the morvhost started next sends its states to it.
#ifndef SPMORV_TESTS_HOST_NOTIFY_SOCKET_H_
#define SPMORV_TESTS_HOST_NOTIFY_SOCKET_H_

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace spmorv::test {

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
    unlink(path_.c_str());
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The next message, or "" when none is waiting.
  std::string Take() {
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }

  // Every message until one starts with `prefix` (real time); all of them,
  // and "(no PREFIX)" last when none came within `seconds`.
  std::vector<std::string> Until(const std::string& prefix, int seconds) {
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string message = Take();
      if (message.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      got.push_back(std::move(message));
      if (got.back().rfind(prefix, 0) == 0) return got;
    }
    got.push_back("(no " + prefix + ")");
    return got;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_HOST_NOTIFY_SOCKET_H_
