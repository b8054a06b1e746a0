/*
 * Relays TCP connections over loopback and delays each chunk by a fixed time. One thread accepts
 * clients, opens a matching connection to the target and starts two relay threads per pair, one
 * for each direction. Inside a relay, a reader stamps chunks with a due time and queues them, and
 * the writer sends them when that time comes. The accept thread fills the lists of sockets and
 * threads, so the destructor joins it before it walks them.
 */
#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

namespace spmorv::test {

namespace {

using Steady = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Turns off Nagle's algorithm, which could hold back small writes and add a wait on top of the
// configured delay.
void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

}  // namespace

DelayProxy::DelayProxy(int target_port, int delay_ms)
    : target_port_(target_port), delay_ms_(delay_ms) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the kernel choose a free port; getsockname then writes the chosen one back into
  // `a`.
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof(a);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(listener_);
    throw std::runtime_error("the delaying proxy cannot listen");
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

DelayProxy::~DelayProxy() {
  // Order matters: once the acceptor is joined no socket or relay can be added. The shutdowns then
  // wake blocked relays, and descriptors are closed only after the joins, so no relay can use a
  // number the system has given out again.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : relays_) t.join();
  for (int fd : sockets_) close(fd);
}

void DelayProxy::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stopping_ even when no client connects.
    if (poll(&p, 1, 100) <= 0) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = Loopback(target_port_);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
      close(client);
      if (server >= 0) close(server);
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    relays_.emplace_back([this, client, server] { Relay(client, server); });
    relays_.emplace_back([this, client, server] { Relay(server, client); });
  }
}

// Reads `from` and writes to `to`, each chunk once its time is up; a
// reader thread and this one share the queue of chunks on the way.
void DelayProxy::Relay(int from, int to) {
  struct Chunk {
    Steady::time_point due;
    std::string bytes;  // empty: the end of the stream
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Chunk> queue;
  bool writer_gone = false;
  std::thread reader([&] {
    char buffer[16384];
    for (;;) {
      ssize_t n = recv(from, buffer, sizeof(buffer), 0);
      std::lock_guard<std::mutex> lock(mutex);
      if (writer_gone) return;
      // The due time counts from the read, so delays overlap instead of adding up: with 50 ms,
      // chunks read at 0 and 10 ms are due at 50 and 60.
      queue.push_back({Steady::now() + std::chrono::milliseconds(delay_ms_),
                       n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string()});
      ready.notify_one();
      if (n <= 0) return;
    }
  });
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return !queue.empty(); });
      chunk = std::move(queue.front());
      queue.pop_front();
    }
    // Sleeps without the lock, so the reader can go on queueing meanwhile.
    std::this_thread::sleep_until(chunk.due);
    if (chunk.bytes.empty()) break;
    chunks_.fetch_add(1);
    size_t sent = 0;
    while (sent < chunk.bytes.size()) {
      // send may take only part of a chunk, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error return; SIGPIPE would by default end the whole test process.
      ssize_t n = send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (sent < chunk.bytes.size()) break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    writer_gone = true;
  }
  // Passes on only the end of this direction; the opposite relay can still deliver what it holds.
  shutdown(to, SHUT_WR);
  shutdown(from, SHUT_RD);  // ends the reader's recv
  reader.join();
}

}  // namespace spmorv::test
