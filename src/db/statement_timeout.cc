#include "db/statement_timeout.h"

#include "db/odbc_api.h"

#include "platform/env_setting.h"

namespace spmorv {

const char kStatementTimeoutVariable[] = "MORV_STATEMENT_TIMEOUT";

int ConfiguredStatementTimeoutSeconds() {
  return static_cast<int>(IntegerSetting(kStatementTimeoutVariable, 10, 0, kMaxStatementTimeoutSeconds,
                                         kDefaultStatementTimeoutSeconds));
}

void ApplyStatementTimeout(void* hstmt) {
  const int seconds = ConfiguredStatementTimeoutSeconds();
  // The default of every driver is no limit; a refusal leaves it so.
  if (seconds == 0) return;
  SQLSetStmtAttr(static_cast<SQLHSTMT>(hstmt), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

}  // namespace spmorv
