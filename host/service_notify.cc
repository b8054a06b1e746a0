#include "service_notify.h"

#include <systemd/sd-daemon.h>
#include <time.h>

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
  // 0: NOTIFY_SOCKET is not set (no manager waits); < 0: it could not be sent.
  return sd_notify(0, state.c_str()) >= 0;
}

void NotifyReady(const std::string& status) { NotifyService("READY=1\nSTATUS=" + status); }
void NotifyStatus(const std::string& status) { NotifyService("STATUS=" + status); }
void NotifyReloading() { NotifyService("RELOADING=1\nMONOTONIC_USEC=" + MonotonicUsec()); }
void NotifyStopping() { NotifyService("STOPPING=1"); }

}  // namespace spmorv::host
