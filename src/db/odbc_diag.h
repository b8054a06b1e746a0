// Turning ODBC diagnostics into DbError (internal to src/db).
#ifndef SPMORV_DB_ODBC_DIAG_H_
#define SPMORV_DB_ODBC_DIAG_H_

#include "db/odbc_api.h"

#include <string>
#include <string_view>

#include "db/db_error.h"

namespace spmorv::odbc {

// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The error described by the diagnostic records of `handle`. `what_failed`
// stands in when the driver left no record. Line breaks in driver texts
// become blanks, so that one error stays one log line. Every occurrence of
// a secret (a password from the connection string) is masked.
DbError ErrorFrom(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view what_failed,
                  std::string_view secret = {});

// True when `handle` holds at least one diagnostic record.
bool HasDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Throws ErrorFrom(...) unless `rc` succeeded (or is SQL_NO_DATA when
// `no_data_ok`).
void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view what_failed,
           bool no_data_ok = false);

// `text` with every occurrence of `secret` replaced by "******". Secrets
// shorter than four bytes are left alone: masking them would garble the
// message, and the driver never echoes them on their own.
std::string MaskSecret(std::string text, std::string_view secret);

}  // namespace spmorv::odbc

#endif  // SPMORV_DB_ODBC_DIAG_H_
