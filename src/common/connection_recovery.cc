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

}  // namespace

bool TestAndRecoverConnection(TLogMgr* log, TDbConnection& connection, TDbQuery& test_query,
                              const ConnectionStringSource& connection_string,
                              const ConnectionTestTexts& texts) {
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
    connection.Close();
    connection.SetConnectionString(connection_string ? connection_string() : std::string());
    connection.Open();
    RunTest(test_query);
  } catch (const std::exception& e) {
    if (!texts.reconnect_failed.empty()) LogError(log, texts.reconnect_failed + e.what());
    return false;
  }
  LogInfo(log, texts.restored);
  return true;
}

}  // namespace spmorv
