// A statement on a connection: SQL text with '?' markers bound by position.
//
// Open() runs a statement that returns rows and reads them all; Eof, Next
// and the field readers walk them. ExecSql() runs one that does not. A
// closed connection is opened on the way. Each run takes the current SQL
// text and parameters; SetSql() closes the query and clears them.
//
// The query keeps its statement handle from run to run (a new one only in
// a new session or after a failed run). With SetPrepared(true) the
// statement is also prepared once and reused by later runs of the same
// text; a query that runs one text again and again should be prepared.
#ifndef SPMORV_DB_DB_QUERY_H_
#define SPMORV_DB_DB_QUERY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"
#include "db/kept_statement.h"

namespace spmorv {

class TDbQuery {
 public:
  explicit TDbQuery(TDbConnection& connection);
  ~TDbQuery();
  TDbQuery(const TDbQuery&) = delete;
  TDbQuery& operator=(const TDbQuery&) = delete;

  TDbConnection& Connection() const { return connection_; }

  void SetSql(std::string sql);
  const std::string& Sql() const { return sql_; }

  void ClearParams() { params_.clear(); }
  void AddParam(TDbParam param) { params_.push_back(std::move(param)); }
  void AddString(std::string value) { AddParam(TDbParam::String(std::move(value))); }
  void AddInt32(int32_t value) { AddParam(TDbParam::Int32(value)); }
  void AddInt64(int64_t value) { AddParam(TDbParam::Int64(value)); }
  // Replace the value of parameter `index` (from 0), which must be an input
  // of that type: a query run again and again keeps its parameter list and
  // their buffers. Raise DbError.
  void SetString(size_t index, std::string_view value);
  void SetInt32(size_t index, int32_t value);
  const std::vector<TDbParam>& Params() const { return params_; }

  void SetPrepared(bool prepared);

  // Raise DbError; after an error the query is closed.
  void Open();
  int64_t ExecSql();  // rows changed, -1 when the driver does not say
  void ExecSqlUncounted();  // ExecSql without asking the driver for the count
  void Close();
  bool Active() const { return active_; }

  bool Eof() const { return rows_.Eof(); }
  void Next() { rows_.Next(); }
  const TDbRows& Rows() const { return rows_; }
  std::string AsString(std::string_view field) const { return rows_.AsString(field); }
  std::string AsString(int index) const { return rows_.AsString(index); }
  int32_t AsInt32(std::string_view field) const { return rows_.AsInt32(field); }
  int32_t AsInt32(int index) const { return rows_.AsInt32(index); }
  int64_t AsInt64(std::string_view field) const { return rows_.AsInt64(field); }
  int64_t AsInt64(int index) const { return rows_.AsInt64(index); }
  bool IsNull(std::string_view field) const { return rows_.IsNull(field); }

  // The SQL text with the current parameters as literals, for the log.
  std::string SqlText() const;

 private:
  int64_t Run(TDbRows* rows, bool count_changed);

  TDbConnection& connection_;
  std::string sql_;
  std::vector<TDbParam> params_;
  TDbRows rows_;
  bool active_ = false;
  bool prepared_ = false;
  KeptStatement statement_;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_QUERY_H_
