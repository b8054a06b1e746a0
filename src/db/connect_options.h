// What the layer adds to a connection string before it connects, and
// whether the connect must take the process-wide turn.
//
// psqlODBC (named by DRIVER=) gets TCP keepalive and a TCP user timeout,
// so a dead link fails a waiting call within about a minute instead of
// the kernel's quarter of an hour; each option is added only where the
// string sets none of its own (the user's options win, in psqlODBC's long
// or short key, or as libpq's option inside pqopt). It also gets a client
// encoding (UTF8) in ConnSettings when it has no ConnSettings: then the
// driver leaves the process's locale alone while it connects.
// A string naming a data source (DSN=) is left as it is: its driver and
// its options are the data source's.
#ifndef SPMORV_DB_CONNECT_OPTIONS_H_
#define SPMORV_DB_CONNECT_OPTIONS_H_

#include <string>
#include <string_view>

namespace spmorv {

// Idle time before the first probe, time between probes, probes, and how
// long sent data may stay unacknowledged (which also ends the probing):
// a dead link fails a connection about 20 s after the last packet came
// through, and a statement sent meanwhile 20 s after it was sent, so at
// most about 40 s after the link died.
inline constexpr int kKeepaliveIdleSeconds = 10;
inline constexpr int kKeepaliveIntervalSeconds = 5;
inline constexpr int kKeepaliveCount = 3;
inline constexpr int kTcpUserTimeoutMs = 20000;

enum class TDriverFamily { kOther, kPostgres, kSqlite };

// From the DRIVER= key; a data source (DSN=) or any other driver: kOther.
TDriverFamily DriverFamilyOf(std::string_view connection_string);

struct TConnectPlan {
  std::string connection_string;  // what the driver is given
  // The driver may change the process's locale while it connects, which
  // is not safe beside another connect: such connects take turns.
  bool touches_locale = true;
};

TConnectPlan PlanConnect(std::string_view connection_string);

}  // namespace spmorv

#endif  // SPMORV_DB_CONNECT_OPTIONS_H_
