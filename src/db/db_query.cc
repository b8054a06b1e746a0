#include "db/db_query.h"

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

void TDbQuery::SetPrepared(bool prepared) {
  prepared_ = prepared;
  if (!prepared_) statement_.reset();
}

void TDbQuery::Close() {
  rows_.Clear();
  active_ = false;
}

int64_t TDbQuery::Run(TDbRows* rows) {
  Close();
  if (!prepared_) {
    odbc::Statement statement(connection_);
    return statement.Run(&sql_, params_, rows);
  }
  if (statement_ == nullptr || !statement_->Valid() || prepared_sql_ != sql_) {
    statement_.reset();
    auto statement = std::make_unique<odbc::Statement>(connection_);
    statement->Prepare(sql_);
    statement_ = std::move(statement);
    prepared_sql_ = sql_;
  }
  return statement_->Run(nullptr, params_, rows);
}

void TDbQuery::Open() {
  Run(&rows_);
  active_ = true;
}

int64_t TDbQuery::ExecSql() { return Run(nullptr); }

std::string TDbQuery::SqlText() const { return RenderSqlText(sql_, params_); }

}  // namespace spmorv
