#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace spmorv::host {
namespace {

// The manager's clock for RELOADING=1: CLOCK_MONOTONIC in microseconds.
std::string MonotonicUsec() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::to_string(static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

}  // namespace

bool NotifyService(const std::string& state) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (where == nullptr || where[0] == '\0') return true;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(where);
  if ((where[0] != '/' && where[0] != '@') || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, where, length);
  socklen_t address_size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  if (where[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract address, not a path
  } else {
    address_size += 1;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), address_size);
  close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

void NotifyReady(const std::string& status) { NotifyService("READY=1\nSTATUS=" + status); }
void NotifyStatus(const std::string& status) { NotifyService("STATUS=" + status); }
void NotifyReloading() { NotifyService("RELOADING=1\nMONOTONIC_USEC=" + MonotonicUsec()); }
void NotifyStopping() { NotifyService("STOPPING=1"); }

}  // namespace spmorv::host
