/*
 * Runs statements on one reusable handle and tracks the text it is prepared with. That record is
 * set only after Prepare succeeds and is emptied before the handle is put to other use or
 * replaced.
 */
#include "db/kept_statement.h"

#include "db/odbc_statement.h"

namespace spmorv {

KeptStatement::KeptStatement(TDbConnection& conn) : conn_(conn) {}

KeptStatement::~KeptStatement() = default;

int64_t KeptStatement::Run(const std::string& sql, bool prepared, std::vector<TDbParam>& params,
                           TDbRows* rows, bool count_changed) {
  if (statement_ == nullptr || !statement_->Valid()) {
    prepared_sql_.reset();
    statement_ = std::make_unique<odbc::Statement>(conn_);
  }
  try {
    if (!prepared) {
      // Direct execution displaces what was prepared on the handle, so the next prepared run must
      // prepare again.
      prepared_sql_.reset();
      return statement_->Run(&sql, params, rows, count_changed);
    }
    // An empty optional differs from every string, even an empty one.
    if (prepared_sql_ != sql) {
      prepared_sql_.reset();
      statement_->Prepare(sql);
      prepared_sql_ = sql;
    }
    return statement_->Run(nullptr, params, rows, count_changed);
  } catch (...) {
    statement_.reset();
    prepared_sql_.reset();
    throw;
  }
}

}  // namespace spmorv
