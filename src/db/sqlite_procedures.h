// Stored procedures for SQLite, which has none of its own.
//
// A procedure is a set of rows of the table morv_procedure:
//
//   create table morv_procedure (
//     proc_name text not null,   -- "package.procedure" in lower case
//     step      integer not null,
//     sql_text  text not null,
//     primary key (proc_name, step));
//
// A call runs the procedure's statements in step order, in one transaction
// (BEGIN IMMEDIATE ... COMMIT; any error rolls back and reaches the
// caller). A statement names the call's parameters as :p_name (ignoring
// case); each becomes a bound marker with the parameter's value. The rows
// of the last statement are the call's result, and each output parameter
// takes the value of the first row's column of the same name.
#ifndef SPMORV_DB_SQLITE_PROCEDURES_H_
#define SPMORV_DB_SQLITE_PROCEDURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"

namespace spmorv {

inline constexpr char kProcedureTable[] = "morv_procedure";

namespace odbc {
class Statement;
}

// `sql` with each :name marker (outside quoted text) replaced by '?', and
// the names in marker order.
struct NamedMarkers {
  std::string sql;
  std::vector<std::string> names;
};
NamedMarkers TranslateNamedMarkers(std::string_view sql);

// Statements kept by a caller that runs procedures again and again: the
// step lookup, the transaction control and each step, prepared once per
// session. The steps are still read from the table on every call, and a
// step whose text changed is prepared anew.
struct TableProcedureStatements {
  TableProcedureStatements();
  ~TableProcedureStatements();
  TableProcedureStatements(const TableProcedureStatements&) = delete;
  TableProcedureStatements& operator=(const TableProcedureStatements&) = delete;

  struct Step {
    std::string text;
    NamedMarkers markers;
    std::unique_ptr<odbc::Statement> statement;
  };
  uint64_t session = 0;
  std::unique_ptr<odbc::Statement> lookup;
  std::unique_ptr<odbc::Statement> control;
  std::vector<Step> steps;
};

// Runs `name` on `conn` (an SQLite connection, opened on demand), with the
// statements of `kept` when given. Raises DbError: SQLSTATE 42883 when the
// procedure has no rows, 07009 when a statement names a parameter the call
// lacks.
void RunTableProcedure(TDbConnection& conn, std::string_view name, std::vector<TDbParam>& params,
                       TDbRows& result, TableProcedureStatements* kept = nullptr);

}  // namespace spmorv

#endif  // SPMORV_DB_SQLITE_PROCEDURES_H_
