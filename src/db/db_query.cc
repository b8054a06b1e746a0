/*
 * Runs SQL text with positional parameters on one kept statement and holds the rows it reads.
 * SetSql drops the parameters, so they have to be added after it. Each run passes on the text, the
 * prepared flag and the parameters as they stand at that moment.
 */
#include "db/db_query.h"

#include <utility>

#include "db/sql_text.h"

namespace spmorv {

TDbQuery::TDbQuery(TDbConnection& connection) : connection_(connection), statement_(connection) {}

TDbQuery::~TDbQuery() = default;

void TDbQuery::SetSql(std::string sql) {
  Close();
  sql_ = std::move(sql);
  params_.clear();
}

void TDbQuery::SetString(size_t index, std::string_view value) {
  ReplaceInputString(params_, index, value, "the query");
}

void TDbQuery::SetInt32(size_t index, int32_t value) {
  ReplaceInputInt32(params_, index, value, "the query");
}

void TDbQuery::SetPrepared(bool prepared) { prepared_ = prepared; }

void TDbQuery::Close() {
  rows_.Clear();
  active_ = false;
}

int64_t TDbQuery::Run(TDbRows* rows, bool count_changed) {
  // Closing first means that a run that throws leaves the query inactive, since Open sets the flag
  // only after Run returns.
  Close();
  return statement_.Run(sql_, prepared_, params_, rows, count_changed);
}

void TDbQuery::Open() {
  Run(&rows_, false);
  active_ = true;
}

int64_t TDbQuery::ExecSql() { return Run(nullptr, true); }

void TDbQuery::ExecSqlUncounted() { Run(nullptr, false); }

std::string TDbQuery::SqlText() const { return RenderSqlText(sql_, params_); }

}  // namespace spmorv
