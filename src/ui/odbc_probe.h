// The few driver-manager calls of the connection dialog: the installed
// drivers, the configured data sources, and a trial connection.
#ifndef SPMORV_UI_ODBC_PROBE_H_
#define SPMORV_UI_ODBC_PROBE_H_

#include <string>
#include <vector>

namespace spmorv {

// Names of the installed ODBC drivers, in the driver manager's order.
std::vector<std::string> OdbcDriverNames();

// Names of the user and system data sources.
std::vector<std::string> OdbcDataSourceNames();

struct OdbcTrialResult {
  bool connected = false;
  // The driver's diagnostics ("[SQLSTATE] text", one per line), or why
  // there are none. The password never appears in it.
  std::string message;
};

// Connects with `connection_string` (GBK) without prompting and
// disconnects at once. The login gives up after `login_timeout_seconds`.
OdbcTrialResult TryOdbcConnection(const std::string& connection_string, int login_timeout_seconds);

}  // namespace spmorv

#endif  // SPMORV_UI_ODBC_PROBE_H_
