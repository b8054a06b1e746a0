// Paths as the ODBC driver must see them. On Windows that is the path
// itself; under Wine the driver manager and the SQLite driver are the
// host system's own, so a database file is named by its host path.
#ifndef SPMORV_TESTS_WINDOWS_SUPPORT_DRIVER_PATHS_H_
#define SPMORV_TESTS_WINDOWS_SUPPORT_DRIVER_PATHS_H_

#include <string>

namespace spmorv::wintest {

// True when this process runs under Wine.
bool UnderWine();

// `windows_path` as the ODBC driver opens it.
std::string DriverSidePath(const std::string& windows_path);

}  // namespace spmorv::wintest

#endif  // SPMORV_TESTS_WINDOWS_SUPPORT_DRIVER_PATHS_H_
