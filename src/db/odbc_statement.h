// One ODBC statement handle on an open connection (internal to src/db).
//
// The handle is meant to be kept and run again: parameters whose type,
// direction and column size did not change since the last run keep their
// binding, and only their values are copied into the buffers the driver
// already points at. A prepared statement also keeps the names of its
// result columns and their bound buffers from run to run.
//
// Text crosses in the session's wire form (db/wire_text.h): statement
// texts and input values are converted from GBK on the way out, fields,
// column names, output values and the server's messages back to GBK; none
// of it costs more than a scan while the text is ASCII.
//
// Rows are fetched a rowset at a time into bound buffers; a field longer
// than its buffer is read again in full with SQLGetData. Only a text that can hold more than
// one statement, or a call with output parameters, is walked through all
// its results (SQLMoreResults): anything else has no further result. The
// driver is asked for the rows changed only when the caller wants them,
// and for a prepared text's result columns only at its first run.
#ifndef SPMORV_DB_ODBC_STATEMENT_H_
#define SPMORV_DB_ODBC_STATEMENT_H_

#include "db/odbc_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"
#include "db/wire_text.h"

namespace spmorv::odbc {

class Statement {
 public:
  // Opens `conn` when it is closed. Raises DbError.
  explicit Statement(TDbConnection& conn);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // False once the connection was closed or reopened: the handle went with
  // the old session.
  bool Valid() const;

  void Prepare(const std::string& sql);
  // Binds `params`, runs the prepared statement (or `sql` directly when
  // given), reads the first result set into `rows` (when not null) and
  // writes output values back into `params`. With `count_changed`, returns
  // the number of rows the statement changed (-1 when the driver does not
  // say); otherwise -1 without asking.
  int64_t Run(const std::string* sql, std::vector<TDbParam>& params, TDbRows* rows,
              bool count_changed);

 private:
  // What SQLBindParameter was told about one parameter.
  struct Binding {
    TDbType type = TDbType::kString;
    SQLSMALLINT io = 0;
    SQLULEN column_size = 0;
    bool operator==(const Binding&) const = default;
  };
  struct Buffer {
    std::optional<Binding> binding;  // what the parameter is bound as, if it is
    std::vector<char> bytes;
    std::string wire;  // a converted input value
    SQLLEN indicator = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
  };

  // A result column's buffers for one rowset, bound with SQLBindCol.
  struct Column {
    size_t width = 0;         // bytes for one value
    std::vector<char> bytes;  // row r at r * width
    std::vector<SQLLEN> indicators;
  };

  // True when a parameter is an output.
  bool Bind(std::vector<TDbParam>& params);
  Binding BindingOf(const TDbParam& p, size_t input_size) const;
  void BindOne(SQLUSMALLINT number, const Binding& binding, Buffer& b);
  // The input value of `p` (number `number`) as it goes on the wire.
  std::string_view InputOnWire(const TDbParam& p, size_t number, Buffer& b) const;
  static void FillValue(const TDbParam& p, std::string_view input, Buffer& b);
  // `sql` as it goes on the wire (in wire_sql_ when converted).
  std::string_view SqlOnWire(const std::string& sql);
  void ReadResults(TDbRows* rows, bool more_may_follow, bool prepared);
  void ReadRows(TDbRows& rows, SQLSMALLINT columns);
  void Describe(SQLSMALLINT columns);  // names and buffers, kept while prepared
  void BindColumns();
  void ForgetColumns();
  void ReadField(SQLUSMALLINT column, std::string& value, bool& is_null);
  // Appends the field's bytes as they came to `value`.
  void ReadWholeField(SQLUSMALLINT column, std::string& value, bool& is_null);
  void CopyOutputs(std::vector<TDbParam>& params);
  [[noreturn]] void Fail(const char* what) const;

  TDbConnection& conn_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  uint64_t session_ = 0;
  TWireText wire_ = TWireText::kBytes;  // the session's
  std::string wire_sql_;
  // Moves only when the number of parameters changes, and then every
  // binding is made anew: the driver holds pointers into it.
  std::vector<Buffer> buffers_;
  bool prepared_single_ = false;  // the prepared text holds one statement
  bool direct_ = false;           // the last run executed a text directly
  std::vector<std::string> column_names_;
  bool described_ = false;  // column_names_ belong to the prepared text
  std::vector<Column> columns_;
  bool columns_bound_ = false;
  // Result columns of the prepared text (0: it gives no result set), once
  // a run of it has shown them; only kept for a text of one statement
  // without output parameters, whose one result has that shape every run.
  std::optional<SQLSMALLINT> result_columns_;
  size_t rows_per_fetch_ = 1;
  SQLULEN rows_fetched_ = 0;
  std::vector<char> chunk_;  // for reading long fields
  std::string long_field_;   // a long field as it came, before conversion
};

}  // namespace spmorv::odbc

#endif  // SPMORV_DB_ODBC_STATEMENT_H_
