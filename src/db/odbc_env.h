// The process's one ODBC environment (internal to src/db).
#ifndef SPMORV_DB_ODBC_ENV_H_
#define SPMORV_DB_ODBC_ENV_H_

#include "db/odbc_api.h"

namespace spmorv::odbc {

// Allocated on first use (ODBC 3 behaviour, no connection pooling) and
// kept for the life of the process; every connection is made from it.
// Throws DbError when the driver manager cannot allocate it.
SQLHENV Environment();

}  // namespace spmorv::odbc

#endif  // SPMORV_DB_ODBC_ENV_H_
