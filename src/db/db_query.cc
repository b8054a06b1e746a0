#include "db/db_query.h"

#include <utility>

#include "db/db_error.h"
#include "db/sql_text.h"

namespace spmorv {

TDbQuery::TDbQuery(TDbConnection& connection) : connection_(connection), statement_(connection) {}

TDbQuery::~TDbQuery() = default;

void TDbQuery::SetSql(std::string sql) {
  Close();
  sql_ = std::move(sql);
  params_.clear();
}

TDbParam& TDbQuery::InputAt(size_t index, TDbType type) {
  if (index >= params_.size() || params_[index].type != type || !params_[index].IsInput()) {
    throw DbError("parameter " + std::to_string(index + 1) + " of the query is no input of that type",
                  kSqlStateBadParameter);
  }
  return params_[index];
}

void TDbQuery::SetString(size_t index, std::string_view value) {
  TDbParam& p = InputAt(index, TDbType::kString);
  p.text.assign(value.data(), value.size());
  p.is_null = false;
}

void TDbQuery::SetInt32(size_t index, int32_t value) {
  TDbParam& p = InputAt(index, TDbType::kInt32);
  p.number = value;
  p.is_null = false;
}

void TDbQuery::SetPrepared(bool prepared) { prepared_ = prepared; }

void TDbQuery::Close() {
  rows_.Clear();
  active_ = false;
}

int64_t TDbQuery::Run(TDbRows* rows) {
  Close();
  return statement_.Run(sql_, prepared_, params_, rows);
}

void TDbQuery::Open() {
  Run(&rows_);
  active_ = true;
}

int64_t TDbQuery::ExecSql() { return Run(nullptr); }

std::string TDbQuery::SqlText() const { return RenderSqlText(sql_, params_); }

}  // namespace spmorv
