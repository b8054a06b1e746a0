#include "common/connection_recovery.h"

#include <exception>

#include "common/db_error_type.h"
#include "common/service_log.h"
#include "platform/clock.h"

namespace spmorv {

namespace {

void RunTest(TDbQuery& test_query) {
  test_query.Close();
  test_query.SetSql(kConnectionTestSql);
  test_query.Open();
}

// The placeholder that makes the driver manager fail at once: the dead
// session is dropped without a new one being made with stale settings.
constexpr char kPlaceholderConnectionString[] = "1";

std::string RealConnectionString(const ConnectionStringSource& source) {
  return source ? source() : std::string();
}

// A refusal this quick comes from a server that answers but does not take
// sessions yet (starting, stopping); a black hole or a hung server takes
// the whole login timeout.
constexpr int64_t kQuickRefusalMs = 1000;

void Reconnect(TDbConnection& connection, TDbQuery& test_query,
               const ConnectionStringSource& connection_string) {
  connection.Close();
  connection.SetConnectionString(RealConnectionString(connection_string));
  connection.Open();
  RunTest(test_query);
}

// One reconnection, and one more after texts.quick_retry_ms when the first
// was refused at once: a restart's few seconds then cost that pause, not
// the caller's long one. The length of the attempt is real time, whatever
// clock the waits use.
void ReconnectWithQuickRetry(TDbConnection& connection, TDbQuery& test_query,
                   const ConnectionStringSource& connection_string,
                   const ConnectionTestTexts& texts) {
  const int64_t begun = RealClock().MonotonicMs();
  try {
    Reconnect(connection, test_query, connection_string);
    return;
  } catch (const std::exception&) {
    if (texts.quick_retry_ms <= 0 || RealClock().MonotonicMs() - begun >= kQuickRefusalMs) throw;
  }
  Clock().SleepMs(texts.quick_retry_ms);
  Reconnect(connection, test_query, connection_string);
}

// A connection left closed by an earlier failed reopening (or a failed
// open at start-up): this test is the reconnection, and the connection
// stays closed as lost until one succeeds.
bool ReconnectClosed(TLogMgr* log, TDbConnection& connection, TDbQuery& test_query,
                     const ConnectionStringSource& connection_string,
                     const ConnectionTestTexts& texts) {
  const bool was_lost = connection.IsClosedAsLost();
  try {
    ReconnectWithQuickRetry(connection, test_query, connection_string, texts);
  } catch (const std::exception& e) {
    connection.CloseAsLost();
    const bool reported_as_reconnect = was_lost && !texts.reconnect_failed.empty();
    LogError(log, (reported_as_reconnect ? texts.reconnect_failed : texts.test_failed) + e.what());
    if (texts.pause_after_failed_test_ms > 0) Clock().SleepMs(texts.pause_after_failed_test_ms);
    return false;
  }
  if (was_lost) LogInfo(log, texts.restored);
  return true;
}

}  // namespace

bool TestAndRecoverConnection(TLogMgr* log, TDbConnection& connection, TDbQuery& test_query,
                              const ConnectionStringSource& connection_string,
                              const ConnectionTestTexts& texts) {
  if (!connection.IsOpen())
    return ReconnectClosed(log, connection, test_query, connection_string, texts);

  std::string message;
  try {
    RunTest(test_query);
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  }
  LogError(log, texts.test_failed + message);
  if (texts.pause_after_failed_test_ms > 0) Clock().SleepMs(texts.pause_after_failed_test_ms);
  if (!TDBErrorType::IsConnectionLost(message)) return false;

  LogInfo(log, texts.lost);
  try {
    connection.Close();
    connection.SetConnectionString(kPlaceholderConnectionString);
    connection.Open();
  } catch (const std::exception&) {
    // Expected: "1" names no data source.
  }
  try {
    ReconnectWithQuickRetry(connection, test_query, connection_string, texts);
  } catch (const std::exception& e) {
    connection.CloseAsLost();
    if (!texts.reconnect_failed.empty()) LogError(log, texts.reconnect_failed + e.what());
    return false;
  }
  LogInfo(log, texts.restored);
  return true;
}

}  // namespace spmorv
