/*
 * Lets the ODBC driver manager ask for connection settings on a short-lived connection handle and
 * returns the completed string, leaving no connection open.
 */
#include "ui_win/odbc_prompt_win.h"

#include <vector>

#include "db/connection_string.h"
#include "db/odbc_api.h"
#include "db/odbc_diag.h"
#include "db/odbc_env.h"

namespace spmorv {

std::optional<std::string> PromptOdbcConnection(HWND owner, const std::string& connection) {
  SQLHENV env = odbc::Environment();
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!odbc::Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    throw odbc::ErrorFrom(SQL_HANDLE_ENV, env, "allocating a connection");
  }
  std::vector<SQLCHAR> out(4096, 0);
  SQLSMALLINT length = 0;
  // SQLDriverConnect takes a non-const pointer, so it gets a copy.
  std::string in = connection;
  const SQLRETURN rc = SQLDriverConnect(
      dbc, owner, reinterpret_cast<SQLCHAR*>(in.data()), static_cast<SQLSMALLINT>(in.size()),
      out.data(), static_cast<SQLSMALLINT>(out.size()), &length,
      connection.empty() ? SQL_DRIVER_PROMPT : SQL_DRIVER_COMPLETE);
  // Stays empty on SQL_NO_DATA, which is how a cancelled dialog reports.
  std::optional<std::string> result;
  if (odbc::Succeeded(rc)) {
    result.emplace(reinterpret_cast<const char*>(out.data()));
    SQLDisconnect(dbc);
  } else if (rc != SQL_NO_DATA) {
    // Diagnostics live on the handle, so they are read before it is freed.
    const DbError error = odbc::ErrorFrom(SQL_HANDLE_DBC, dbc, "connecting", PasswordOf(connection));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw error;
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  return result;
}

}  // namespace spmorv
