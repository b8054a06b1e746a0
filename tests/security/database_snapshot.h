// What a database holds, as text, for proving that a run changed nothing
// it should not: the list of its tables and the rows of chosen ones.
#ifndef SPMORV_TESTS_SECURITY_DATABASE_SNAPSHOT_H_
#define SPMORV_TESTS_SECURITY_DATABASE_SNAPSHOT_H_

#include <string>
#include <vector>

#include "db/db_connection.h"

namespace spmorv::test {

// The names of the tables of the database (PostgreSQL: of every schema
// but the system's, schema-qualified; SQLite: of sqlite_master), sorted.
std::string TableList(TDbConnection& conn);

// Every row of `table`, every column as text, the rows sorted.
std::string TableRows(TDbConnection& conn, const std::string& table);

// TableList and the rows of each of `tables`.
std::string Snapshot(TDbConnection& conn, const std::vector<std::string>& tables);

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SECURITY_DATABASE_SNAPSHOT_H_
