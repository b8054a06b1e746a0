#include "db/statement_timeout.h"

#include "db/odbc_api.h"

#include <cerrno>
#include <cstdlib>

namespace spmorv {

const char kStatementTimeoutVariable[] = "MORV_STATEMENT_TIMEOUT";

int ConfiguredStatementTimeoutSeconds() {
  const char* v = std::getenv(kStatementTimeoutVariable);
  if (v == nullptr || *v == '\0') return kDefaultStatementTimeoutSeconds;
  errno = 0;
  char* end = nullptr;
  const long seconds = std::strtol(v, &end, 10);
  if (errno != 0 || end == v || *end != '\0' || seconds < 0 ||
      seconds > kMaxStatementTimeoutSeconds) {
    return kDefaultStatementTimeoutSeconds;
  }
  return static_cast<int>(seconds);
}

void ApplyStatementTimeout(void* hstmt) {
  const int seconds = ConfiguredStatementTimeoutSeconds();
  // The default of every driver is no limit; a refusal leaves it so.
  if (seconds == 0) return;
  SQLSetStmtAttr(static_cast<SQLHSTMT>(hstmt), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

}  // namespace spmorv
