// The time limit of every statement the layer runs.
//
// MORV_STATEMENT_TIMEOUT in the environment gives it in seconds (0: no
// limit); unset, empty or invalid (not a whole number from 0 to 86400):
// 30 s. It goes to the driver as SQL_ATTR_QUERY_TIMEOUT on each statement
// handle. psqlODBC has the server cancel a statement that runs longer
// (SQLSTATE 57014); the SQLite driver accepts the attribute and ignores
// it. A driver that refuses it runs the statement without a limit.
#ifndef SPMORV_DB_STATEMENT_TIMEOUT_H_
#define SPMORV_DB_STATEMENT_TIMEOUT_H_

namespace spmorv {

extern const char kStatementTimeoutVariable[];
inline constexpr int kDefaultStatementTimeoutSeconds = 30;
inline constexpr int kMaxStatementTimeoutSeconds = 86400;

// Read from the environment at every call.
int ConfiguredStatementTimeoutSeconds();

// Gives a fresh statement handle (SQLHSTMT) the configured limit.
void ApplyStatementTimeout(void* hstmt);

}  // namespace spmorv

#endif  // SPMORV_DB_STATEMENT_TIMEOUT_H_
