/*
 * Calls a stored procedure by one of two routes, picked by the connection's dialect: a call text
 * run on the kept statement, or RunTableProcedure for the engine whose procedures live in a table.
 * Both routes get the same parameter list and row buffer, and Parameter() looks up its result in
 * that list.
 */
#include "db/db_stored_proc.h"

#include <memory>
#include <string>
#include <utility>

#include "db/ascii.h"
#include "db/db_error.h"
#include "db/sqlite_procedures.h"

namespace spmorv {

TDbStoredProc::TDbStoredProc(TDbConnection& connection, std::string procedure_name)
    : connection_(connection), name_(std::move(procedure_name)), statement_(connection) {}

TDbStoredProc::~TDbStoredProc() = default;

void TDbStoredProc::SetProcedureName(std::string name) {
  Close();
  name_ = std::move(name);
}

void TDbStoredProc::AddParameter(std::string name, TDbType type, int32_t size,
                                 TDbDirection direction) {
  // The value keeps its defaults, empty text and 0, and is not null; an input parameter gets its
  // real value from a later SetInput call.
  TDbParam p;
  p.name = std::move(name);
  p.type = type;
  p.size = size;
  p.direction = direction;
  params_.push_back(std::move(p));
}

void TDbStoredProc::AddInputString(std::string name, int32_t size, std::string value) {
  params_.push_back(TDbParam::String(std::move(value), size, std::move(name)));
}

void TDbStoredProc::AddInputInt32(std::string name, int32_t value) {
  params_.push_back(TDbParam::Int32(value, std::move(name)));
}

void TDbStoredProc::SetInputString(size_t index, std::string_view value) {
  ReplaceInputString(params_, index, value, name_);
}

void TDbStoredProc::SetInputInt32(size_t index, int32_t value) {
  ReplaceInputInt32(params_, index, value, name_);
}

void TDbStoredProc::Close() {
  rows_.Clear();
  active_ = false;
}

void TDbStoredProc::Execute() { Run(true); }

void TDbStoredProc::ExecuteWithoutRows() { Run(false); }

void TDbStoredProc::Run(bool read_rows) {
  Close();
  // The dialect is learned when the connection opens, so this has to come before the route is
  // chosen.
  connection_.EnsureOpen();
  if (connection_.Dialect().RunsProceduresFromTable()) {
    if (table_statements_ == nullptr)
      table_statements_ = std::make_unique<TableProcedureStatements>(connection_);
    RunTableProcedure(connection_, name_, params_, rows_, *table_statements_, prepared_);
    // The table route is handed rows_ in either case, so unwanted rows are dropped afterwards; the
    // other route passes a null pointer instead.
    if (!read_rows) rows_.Clear();
  } else {
    const TDbDialect& dialect = connection_.Dialect();
    // The values are no part of the call text, only the number of markers is, so a repeated call
    // with new values keeps the same text and a prepared statement stays usable.
    if (call_sql_.empty() || call_name_ != name_ || call_params_ != params_.size() ||
        call_engine_ != dialect.engine()) {
      call_sql_ = dialect.CallSql(name_, static_cast<int>(params_.size()));
      call_name_ = name_;
      call_params_ = params_.size();
      call_engine_ = dialect.engine();
    }
    statement_.Run(call_sql_, prepared_, params_, read_rows ? &rows_ : nullptr, false);
  }
  active_ = true;
}

const TDbParam& TDbStoredProc::Parameter(std::string_view name) const {
  // If two parameters share a name, the earlier one is returned.
  for (const TDbParam& p : params_) {
    if (EqualsIgnoringCase(p.name, name)) return p;
  }
  throw DbError("parameter '" + std::string(name) + "' not found", kSqlStateBadParameter);
}

}  // namespace spmorv
