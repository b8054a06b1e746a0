// The service manager's readiness protocol (sd_notify): one message per
// state change to the socket that NOTIFY_SOCKET names ("READY=1",
// "STATUS=...", "RELOADING=1", "STOPPING=1"). Without NOTIFY_SOCKET every
// call does nothing, so morvhost runs the same outside a service manager.
#ifndef SPMORV_HOST_SERVICE_NOTIFY_H_
#define SPMORV_HOST_SERVICE_NOTIFY_H_

#include <string>

namespace spmorv::host {

// Sends `state` (lines "KEY=VALUE", joined by '\n'); false when
// NOTIFY_SOCKET is set but the message could not be sent.
bool NotifyService(const std::string& state);

void NotifyReady(const std::string& status);
void NotifyStatus(const std::string& status);
void NotifyReloading();
void NotifyStopping();

}  // namespace spmorv::host

#endif  // SPMORV_HOST_SERVICE_NOTIFY_H_
