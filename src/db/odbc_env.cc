/*
 * Allocates one ODBC environment under a once flag, so concurrent first callers wait for a single
 * attempt.
 */
#include "db/odbc_env.h"

#include "db/odbc_api.h"

#include <mutex>

#include "db/db_error.h"
#include "db/odbc_diag.h"

namespace spmorv::odbc {

SQLHENV Environment() {
  static std::once_flag once;
  static SQLHENV env = SQL_NULL_HENV;
  static SQLRETURN alloc_rc = SQL_ERROR;
  std::call_once(once, [] {
    alloc_rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (Succeeded(alloc_rc)) {
      // ODBC wants the version set before a connection is allocated from the environment.
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
  });
  // A failed attempt is not repeated: later calls throw too.
  if (!Succeeded(alloc_rc)) throw DbError("allocating the ODBC environment failed");
  return env;
}

}  // namespace spmorv::odbc
