// ODBC connection strings for the stand-in databases.
#ifndef SPMORV_SIM_CONNECTION_STRINGS_H_
#define SPMORV_SIM_CONNECTION_STRINGS_H_

#include <string>

namespace spmorv::sim {

// An SQLite file (created when missing). A busy database is waited for up
// to 5 s, never without end; WAL lets readers work beside the one writer.
inline std::string SqliteConnectionString(const std::string& path) {
  return "DRIVER={SQLite3};Database=" + path + ";Timeout=5000;JournalMode=WAL;SyncPragma=NORMAL;";
}

// A PostgreSQL database through the ANSI driver, which hands GBK bytes
// through unchanged (the layer sets the client encoding).
inline std::string PostgresConnectionString(const std::string& host, int port,
                                            const std::string& database, const std::string& user,
                                            const std::string& password = {}) {
  std::string s = "DRIVER={PostgreSQL ANSI};Server=" + host + ";Port=" + std::to_string(port) +
                  ";Database=" + database + ";UID=" + user + ";";
  if (!password.empty()) s += "PWD=" + password + ";";
  return s;
}

}  // namespace spmorv::sim

#endif  // SPMORV_SIM_CONNECTION_STRINGS_H_
