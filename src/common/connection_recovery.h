// The connection test with recovery that every worker runs on each of its
// connections.
//
//  1. Run "select 1 from dual" on the test query; success: true, silently.
//  2. On an error: LogError(test_failed + message); then pause.
//  3. Not a lost connection (TDBErrorType): false; the connection is left
//     as it is.
//  4. LogInfo(lost).
//  5. Close the connection, open it with the connection string "1" and
//     ignore the error that this gives, so that every trace of the dead
//     session is gone.
//  6. Close it, give it the real connection string (read afresh), open it
//     and run the test again: true, and LogInfo(restored).
//  7. Otherwise false, and LogError(reconnect_failed + message) unless
//     that text is empty. The connection is left closed as lost
//     (TDbConnection::CloseAsLost): statements on it fail at once.
//
// A connection that is closed when the test begins (left so by step 7, or
// by a failed open at start-up) is reconnected by the test itself: the
// real connection string, open, the test query. Success is
// reported with LogInfo(restored) when the connection had been lost; a
// failure with LogError(reconnect_failed + message), or test_failed when
// that text is empty or the connection was never open, then the pause.
// So each failed test waits for one connect, and every connection that
// was lost says so when it works again.
//
// With quick_retry_ms set, a reconnection that the server refused within
// a second (it is starting or stopping) is tried once more after that
// pause; one that took longer (a black hole, the login timeout) is not.
#ifndef SPMORV_COMMON_CONNECTION_RECOVERY_H_
#define SPMORV_COMMON_CONNECTION_RECOVERY_H_

#include <cstdint>
#include <functional>
#include <string>

#include "db/db_connection.h"
#include "db/db_query.h"
#include "spmorv/host_abi.h"

namespace spmorv {

inline constexpr char kConnectionTestSql[] = "select 1 from dual";

struct ConnectionTestTexts {
  std::string test_failed;       // error; the error message follows
  std::string lost;              // info, before reopening
  std::string restored;          // info, after reopening
  std::string reconnect_failed;  // error, the message follows; empty: silent
  int64_t pause_after_failed_test_ms = 0;
  int64_t quick_retry_ms = 0;  // 0: a failed reconnection is not tried again
};

// The real connection string of a connection, read when it is needed.
using ConnectionStringSource = std::function<std::string()>;

bool TestAndRecoverConnection(TLogMgr* log, TDbConnection& connection, TDbQuery& test_query,
                              const ConnectionStringSource& connection_string,
                              const ConnectionTestTexts& texts);

}  // namespace spmorv

#endif  // SPMORV_COMMON_CONNECTION_RECOVERY_H_
