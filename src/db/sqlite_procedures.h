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

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"
#include "db/kept_statement.h"

namespace spmorv {

inline constexpr char kProcedureTable[] = "morv_procedure";

// `sql` with each :name marker (outside quoted text) replaced by '?', and
// the names in marker order.
struct NamedMarkers {
  std::string sql;
  std::vector<std::string> names;
};
NamedMarkers TranslateNamedMarkers(std::string_view sql);

// The statements of a caller that runs procedures again and again: the
// step lookup, the transaction control and one for each step, all kept
// from call to call (kept_statement.h). The steps are still read from the
// table on every call, so a step whose text changed runs as its new text
// and a procedure whose rows are gone fails.
struct TableProcedureStatements {
  explicit TableProcedureStatements(TDbConnection& conn);
  ~TableProcedureStatements();
  TableProcedureStatements(const TableProcedureStatements&) = delete;
  TableProcedureStatements& operator=(const TableProcedureStatements&) = delete;

  struct Step {
    std::string text;
    NamedMarkers markers;  // of text
    std::unique_ptr<KeptStatement> statement;
  };
  KeptStatement lookup;
  KeptStatement control;
  std::vector<Step> steps;
};

// Runs `name` on `conn` (an SQLite connection, opened on demand) with the
// statements of `kept`, each prepared when `prepared`. Raises DbError:
// SQLSTATE 42883 when the procedure has no rows, 07009 when a statement
// names a parameter the call lacks.
void RunTableProcedure(TDbConnection& conn, std::string_view name, std::vector<TDbParam>& params,
                       TDbRows& result, TableProcedureStatements& kept, bool prepared);

}  // namespace spmorv

#endif  // SPMORV_DB_SQLITE_PROCEDURES_H_
