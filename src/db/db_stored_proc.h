// A stored-procedure call on a connection.
//
// The parameters are created for a call in the procedure's order, each
// with its name, type, size and direction; a call made again may create
// them anew or only replace the input values. Execute() runs the
// call: output parameters then hold their values, and the rows of the
// procedure's result (if it has one) are readable. A closed connection is
// opened on the way.
//
// Oracle and PostgreSQL run "{call name(?,...)}". SQLite, which lacks
// stored procedures, runs the procedure's rows of its procedure table
// (sqlite_procedures.h).
//
// The call keeps its statement handle from call to call (a new one only in
// a new session or after a failed call). With SetPrepared(true) the call
// is also prepared once and reused while the procedure and the number of
// parameters stay the same.
#ifndef SPMORV_DB_DB_STORED_PROC_H_
#define SPMORV_DB_DB_STORED_PROC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"
#include "db/kept_statement.h"

namespace spmorv {

struct TableProcedureStatements;

class TDbStoredProc {
 public:
  explicit TDbStoredProc(TDbConnection& connection, std::string procedure_name = {});
  ~TDbStoredProc();
  TDbStoredProc(const TDbStoredProc&) = delete;
  TDbStoredProc& operator=(const TDbStoredProc&) = delete;

  TDbConnection& Connection() const { return connection_; }

  void SetProcedureName(std::string name);
  const std::string& ProcedureName() const { return name_; }

  void ClearParameters() { params_.clear(); }
  void AddParameter(std::string name, TDbType type, int32_t size, TDbDirection direction);
  // Shorthands for input parameters with their value.
  void AddInputString(std::string name, int32_t size, std::string value);
  void AddInputInt32(std::string name, int32_t value);
  const std::vector<TDbParam>& Parameters() const { return params_; }
  // Replace the value of the input parameter at `index`, keeping its name,
  // type and size, so that a call made again sends the same parameters
  // with new values. Raise DbError when that parameter is no input of the
  // type.
  void SetInputString(size_t index, std::string_view value);
  void SetInputInt32(size_t index, int32_t value);

  void SetPrepared(bool prepared) { prepared_ = prepared; }

  // Raises DbError; after an error the call is closed.
  void Execute();
  // As Execute(), for a call whose result rows nobody reads: they are left
  // unread and Rows() stays empty; output parameters are read as ever.
  void ExecuteWithoutRows();
  void Close();
  bool Active() const { return active_; }

  bool Eof() const { return rows_.Eof(); }
  void Next() { rows_.Next(); }
  const TDbRows& Rows() const { return rows_; }

  // A parameter by name (ignoring case); raises DbError when unknown.
  const TDbParam& Parameter(std::string_view name) const;
  std::string ParamAsString(std::string_view name) const { return Parameter(name).AsString(); }

 private:
  TDbConnection& connection_;
  std::string name_;
  std::vector<TDbParam> params_;
  void Run(bool read_rows);

  TDbRows rows_;
  bool active_ = false;
  bool prepared_ = false;
  KeptStatement statement_;
  // The last call text, made again only when the name, the number of
  // parameters or the engine changes.
  std::string call_sql_;
  std::string call_name_;
  size_t call_params_ = 0;
  DbEngine call_engine_ = DbEngine::kOracle;
  std::unique_ptr<TableProcedureStatements> table_statements_;  // SQLite
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_STORED_PROC_H_
