#include "db/db_query.h"

#include <memory>
#include <utility>

#include "db/odbc_statement.h"
#include "db/sql_text.h"

namespace spmorv {

TDbQuery::TDbQuery(TDbConnection& connection) : connection_(connection) {}

TDbQuery::~TDbQuery() = default;

void TDbQuery::SetSql(std::string sql) {
  Close();
  sql_ = std::move(sql);
  params_.clear();
}

void TDbQuery::SetPrepared(bool prepared) { prepared_ = prepared; }

void TDbQuery::Close() {
  rows_.Clear();
  active_ = false;
}

int64_t TDbQuery::Run(TDbRows* rows) {
  Close();
  if (statement_ == nullptr || !statement_->Valid()) {
    // First run, or the session the handle belonged to is gone.
    statement_.reset();
    holds_prepared_ = false;
    statement_ = std::make_unique<odbc::Statement>(connection_);
  }
  try {
    if (!prepared_) {
      holds_prepared_ = false;
      return statement_->Run(&sql_, params_, rows);
    }
    if (!holds_prepared_ || prepared_sql_ != sql_) {
      holds_prepared_ = false;
      statement_->Prepare(sql_);
      prepared_sql_ = sql_;
      holds_prepared_ = true;
    }
    return statement_->Run(nullptr, params_, rows);
  } catch (...) {
    // Whatever failed (the session, the statement, the objects it names),
    // the next run starts on a new handle.
    statement_.reset();
    holds_prepared_ = false;
    throw;
  }
}

void TDbQuery::Open() {
  Run(&rows_);
  active_ = true;
}

int64_t TDbQuery::ExecSql() { return Run(nullptr); }

std::string TDbQuery::SqlText() const { return RenderSqlText(sql_, params_); }

}  // namespace spmorv
