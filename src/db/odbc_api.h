// The ODBC headers of the platform (internal to src/db and the views'
// connection code). Those of Windows want <windows.h> before them.
#ifndef SPMORV_DB_ODBC_API_H_
#define SPMORV_DB_ODBC_API_H_

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#endif  // SPMORV_DB_ODBC_API_H_
