/*
 * Plays a server that accepts TCP connections on loopback and never sends a byte. The constructor
 * listens before it starts the accept thread, so a client can connect as soon as it returns. That
 * thread alone touches the held connections until the destructor has joined it.
 */
#include "support/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace spmorv::test {

LoopbackListener::LoopbackListener(int hold_ms) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, hold_ms] { AcceptLoop(hold_ms); });
}

LoopbackListener::~LoopbackListener() {
  stopping_.store(true);
  // On Linux this wakes a blocked accept with an error, so the join below can finish.
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
  for (int c : held_) close(c);
}

void LoopbackListener::AcceptLoop(int hold_ms) {
  for (;;) {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    if (stopping_.load()) {
      close(c);
      return;
    }
    accepted_.fetch_add(1);
    if (hold_ms < 0) {
      held_.push_back(c);
      continue;
    }
    if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    close(c);
  }
}

}  // namespace spmorv::test
