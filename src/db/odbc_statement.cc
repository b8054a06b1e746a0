/*
 * Runs SQL through one statement handle and moves values between the caller's parameters and rows
 * and the buffers the driver reads and writes. A run checks that the handle belongs to the
 * connection's current session, fills the parameters, executes, reads results, copies outputs back
 * and closes the cursor, in that order. Parameter and column buffers outlive a run, so code that
 * moves or drops them must also rebind or unbind them. Text is converted between GBK and the
 * session's wire form in both directions.
 */
#include "db/odbc_statement.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <cstddef>

#include "db/db_error.h"
#include "db/odbc_diag.h"
#include "db/statement_timeout.h"

namespace spmorv::odbc {

namespace {

// A text without ';' is one statement (a ';' inside a literal only costs
// the walk over the results).
bool IsSingleStatement(const std::string& sql) { return sql.find(';') == std::string::npos; }

// Rows of one fetch. A field too long for its buffer is read again from
// its row: within a rowset that takes SQLSetPos, which psqlODBC has and
// the SQLite driver refuses (HY107), so other engines fetch row by row.
size_t RowsPerFetch(const TDbDialect& dialect) {
  return dialect.engine() == DbEngine::kPostgres ? 32 : 1;
}

// Bytes a character may take on the wire: two in GBK, three in UTF-8.
size_t BytesPerCharacter(TWireText wire) { return wire == TWireText::kUtf8 ? 3 : 2; }

// Bytes bound for a column the driver describes as `size` characters:
// room for the longest characters within bounds; longer values are read
// again in full.
size_t BoundWidth(SQLULEN size, TWireText wire) {
  // A column of 100 characters gets 301 bytes in UTF-8 and 201 otherwise, one of them for the
  // closing NUL; a column of 10 is raised to 64. Size 0 and sizes above 2048 are settled first,
  // which also keeps the multiplication from overflowing.
  constexpr size_t kMin = 64, kMax = 2048;
  if (size == 0 || size > kMax) return kMax;
  return std::clamp<size_t>(static_cast<size_t>(size) * BytesPerCharacter(wire) + 1, kMin, kMax);
}

// Gives "parameter 2 (p_name)" for the second parameter, or just "parameter 2" when it has no
// name.
std::string ParameterWhat(size_t number, const TDbParam& p) {
  std::string what = "parameter " + std::to_string(number);
  if (!p.name.empty()) what += " (" + p.name + ")";
  return what;
}

}  // namespace

Statement::Statement(TDbConnection& conn) : conn_(conn) {
  // Opening comes first: the handle, session number, wire form and dialect read below belong to
  // the open connection.
  conn_.EnsureOpen();
  SQLHDBC dbc = static_cast<SQLHDBC>(conn_.Handle());
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
    stmt_ = SQL_NULL_HSTMT;
    throw ErrorFrom(SQL_HANDLE_DBC, dbc, "allocating a statement");
  }
  ApplyStatementTimeout(stmt_);
  session_ = conn_.SessionId();
  wire_ = conn_.WireText();
  rows_per_fetch_ = RowsPerFetch(conn_.Dialect());
}

Statement::~Statement() {
  // After a disconnect the driver manager has freed the handle already.
  if (Valid()) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

// IsOpen alone would accept a connection that was closed and opened again, although this handle
// died with the earlier session; hence the session number.
bool Statement::Valid() const {
  return stmt_ != SQL_NULL_HSTMT && conn_.IsOpen() && conn_.SessionId() == session_;
}

// To be called right after the failing call: the next ODBC call on the handle discards its
// diagnostic records.
void Statement::Fail(const char* what) const {
  // Some drivers put the reason on the connection only.
  if (!HasDiagnostics(SQL_HANDLE_STMT, stmt_) && HasDiagnostics(SQL_HANDLE_DBC, conn_.Handle())) {
    throw ErrorInGbk(wire_, ErrorFrom(SQL_HANDLE_DBC, conn_.Handle(), what));
  }
  throw ErrorInGbk(wire_, ErrorFrom(SQL_HANDLE_STMT, stmt_, what));
}

// The view points into `sql` or into wire_sql_, so it holds only until either changes; the next
// conversion may overwrite wire_sql_.
std::string_view Statement::SqlOnWire(const std::string& sql) {
  std::string_view on_wire;
  size_t bad_offset = 0;
  if (!GbkToWire(wire_, sql, wire_sql_, on_wire, bad_offset)) {
    throw NotGbkError("the statement's text", bad_offset);
  }
  return on_wire;
}

void Statement::Prepare(const std::string& sql) {
  TDbCallScope call(conn_.CallWatch());
  // The columns described so far belong to the former text. Parameter bindings stay, because they
  // belong to the handle and not to the text.
  ForgetColumns();
  const std::string_view on_wire = SqlOnWire(sql);
  // ODBC declares the text as non-const but only reads it, so the cast changes nothing.
  SQLRETURN rc = SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(on_wire.data())),
                            static_cast<SQLINTEGER>(on_wire.size()));
  if (!Succeeded(rc)) Fail("preparing a statement");
  prepared_single_ = IsSingleStatement(sql);
}

void Statement::ForgetColumns() {
  // Unbinding precedes the clearing below: the driver holds pointers into columns_ and would
  // otherwise write to freed memory at the next fetch.
  if (columns_bound_) SQLFreeStmt(stmt_, SQL_UNBIND);
  result_columns_.reset();
  columns_bound_ = false;
  described_ = false;
  column_names_.clear();
  columns_.clear();
}

// The result is compared with the binding in force, so it contains just what SQLBindParameter
// depends on, and not the value itself.
Statement::Binding Statement::BindingOf(const TDbParam& p, size_t input_size) const {
  Binding binding;
  binding.type = p.type;
  binding.io = p.direction == TDbDirection::kInput    ? SQL_PARAM_INPUT
               : p.direction == TDbDirection::kOutput ? SQL_PARAM_OUTPUT
                                                      : SQL_PARAM_INPUT_OUTPUT;
  if (p.type == TDbType::kString) {
    // Never cut a value to its declared size: nothing is lost on the way.
    // An output's declared size counts GBK bytes; on the wire its
    // characters may take more.
    size_t declared = static_cast<size_t>(std::max(p.size, 0));
    if (p.IsOutput() && wire_ == TWireText::kUtf8) declared *= 3;
    // An input declared as 10 with a 25-byte value gets 25. An output declared as 20 gets 60 in
    // UTF-8. An empty value with no declared size still gets 1, since a zero column size is not
    // valid for a varchar parameter.
    binding.column_size = std::max<size_t>({declared, p.IsInput() ? input_size : 0, 1});
  } else {
    // Decimal digits of the largest 32-bit and 64-bit integers.
    binding.column_size = p.type == TDbType::kInt32 ? 10 : 19;
  }
  return binding;
}

void Statement::BindOne(SQLUSMALLINT number, const Binding& binding, Buffer& b) {
  // Forgotten until the new binding succeeds: the assignment below may move the bytes, and after a
  // failure the next run must bind again instead of relying on the old pointer.
  b.binding.reset();
  SQLRETURN rc;
  if (binding.type == TDbType::kString) {
    // One byte more than the column size, for the NUL that FillValue or the driver puts at the
    // end.
    b.bytes.assign(binding.column_size + 1, '\0');
    rc = SQLBindParameter(stmt_, number, binding.io, SQL_C_CHAR, SQL_VARCHAR, binding.column_size,
                          0, b.bytes.data(), static_cast<SQLLEN>(b.bytes.size()), &b.indicator);
  } else if (binding.type == TDbType::kInt32) {
    rc = SQLBindParameter(stmt_, number, binding.io, SQL_C_SLONG, SQL_INTEGER, binding.column_size,
                          0, &b.i32, 0, &b.indicator);
  } else {
    rc = SQLBindParameter(stmt_, number, binding.io, SQL_C_SBIGINT, SQL_BIGINT,
                          binding.column_size, 0, &b.i64, 0, &b.indicator);
  }
  if (!Succeeded(rc)) Fail("binding a parameter");
  b.binding = binding;
}

// Numbers, nulls and pure outputs give an empty view; FillValue tells them apart by type and null
// flag. The view may point into `b.wire`, so that string must stay untouched until the value is
// copied.
std::string_view Statement::InputOnWire(const TDbParam& p, size_t number, Buffer& b) const {
  if (p.type != TDbType::kString || !p.IsInput() || p.is_null) return {};
  std::string_view on_wire;
  size_t bad_offset = 0;
  if (!GbkToWire(wire_, p.text, b.wire, on_wire, bad_offset)) {
    throw NotGbkError(ParameterWhat(number, p), bad_offset);
  }
  return on_wire;
}

// Writes into memory the driver already points at, so the buffers must not be resized here. The
// input fits because BindingOf made the column size at least as large as the input.
void Statement::FillValue(const TDbParam& p, std::string_view input, Buffer& b) {
  const bool null_input = p.IsInput() && p.is_null;
  if (p.type == TDbType::kString) {
    const size_t length = input.size();
    std::copy(input.begin(), input.end(), b.bytes.begin());
    b.bytes[length] = '\0';
    // The length travels in the indicator, so a value may be shorter than its buffer without a new
    // binding.
    b.indicator = null_input ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
  } else if (p.type == TDbType::kInt32) {
    b.i32 = static_cast<int32_t>(p.number);
    b.indicator = null_input ? SQL_NULL_DATA : 0;
  } else {
    b.i64 = p.number;
    b.indicator = null_input ? SQL_NULL_DATA : 0;
  }
}

bool Statement::Bind(std::vector<TDbParam>& params) {
  // The driver must drop its pointers before the buffers are destroyed. The fresh buffers have no
  // binding, so the loop below binds each of them.
  if (buffers_.size() != params.size()) {
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    buffers_.resize(params.size());
  }
  bool has_outputs = false;
  for (size_t i = 0; i < params.size(); ++i) {
    Buffer& b = buffers_[i];
    // Conversion comes first because the column size depends on the length in wire form, and
    // filling comes last because BindOne overwrites the bytes.
    const std::string_view input = InputOnWire(params[i], i + 1, b);
    const Binding binding = BindingOf(params[i], input.size());
    if (b.binding != binding) BindOne(static_cast<SQLUSMALLINT>(i + 1), binding, b);
    FillValue(params[i], input, b);
    has_outputs = has_outputs || params[i].IsOutput();
  }
  return has_outputs;
}

int64_t Statement::Run(const std::string* sql, std::vector<TDbParam>& params, TDbRows* rows,
                       bool count_changed) {
  // Checked before any ODBC call, since a handle from a closed session may already be freed.
  if (!Valid()) throw DbError("the statement's connection was closed");
  TDbCallScope call(conn_.CallWatch());
  // A text run directly describes its own columns; so does a prepared one
  // after a direct run on the same handle.
  if (sql != nullptr || direct_) ForgetColumns();
  direct_ = sql != nullptr;
  const bool has_outputs = Bind(params);
  SQLRETURN rc;
  if (sql != nullptr) {
    const std::string_view on_wire = SqlOnWire(*sql);
    rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(on_wire.data())),
                       static_cast<SQLINTEGER>(on_wire.size()));
  } else {
    rc = SQLExecute(stmt_);
  }
  // SQL_NO_DATA is no failure: an update or delete that matched no row reports it, and it counts
  // as 0 rows changed.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail("running a statement");
  // Output parameters are complete only once every result is consumed.
  const bool more_may_follow =
      !(sql != nullptr ? IsSingleStatement(*sql) : prepared_single_) || has_outputs;
  const bool prepared = sql == nullptr;
  SQLLEN changed = -1;
  if (rc == SQL_NO_DATA) {
    changed = 0;
  } else if (rows == nullptr && count_changed) {
    // Read before SQLMoreResults can move on, as the count belongs to the current result.
    SQLRowCount(stmt_, &changed);  // only a run without rows reports it
  }
  if (rows != nullptr) rows->Clear();
  if (rc != SQL_NO_DATA && (rows != nullptr || more_may_follow)) {
    ReadResults(rows, more_may_follow, prepared);
  } else if (rc != SQL_NO_DATA && !result_columns_) {
    // Whether a cursor is open to close; a prepared text asks once.
    SQLSMALLINT columns = 0;
    if (Succeeded(SQLNumResultCols(stmt_, &columns)) && prepared) result_columns_ = columns;
  }
  // After the results are read, since a driver may fill outputs only at the end, and before the
  // handle is used again.
  if (has_outputs) CopyOutputs(params);
  // The close is skipped only for a prepared text known to give no result set. While the column
  // count is unknown the comparison is true as well, so the cursor is closed then.
  if (!prepared || result_columns_ != 0) SQLFreeStmt(stmt_, SQL_CLOSE);
  return static_cast<int64_t>(changed);
}

// Results without columns, such as those of an update, are passed over. The first one with columns
// goes to `rows`.
void Statement::ReadResults(TDbRows* rows, bool more_may_follow, bool prepared) {
  // The one result of a prepared single statement has the same columns
  // every run.
  const bool shape_kept = prepared && !more_may_follow;
  bool first = true;
  for (;;) {
    SQLSMALLINT columns = 0;
    if (first && shape_kept && result_columns_) {
      columns = *result_columns_;
    } else {
      if (!Succeeded(SQLNumResultCols(stmt_, &columns))) Fail("reading a result");
      if (first && shape_kept) result_columns_ = columns;
    }
    if (columns > 0) {
      if (first && rows != nullptr) {
        ReadRows(*rows, columns);
      } else {
        // A result set nobody wants ends the walk: closing the cursor discards it and whatever
        // follows.
        SQLFreeStmt(stmt_, SQL_CLOSE);
        break;
      }
      first = false;
    }
    if (!more_may_follow) break;
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) Fail("reading a further result");
  }
}

void Statement::Describe(SQLSMALLINT columns) {
  // A repeated run of a prepared text with the same number of columns keeps its names, buffers and
  // bindings.
  if (described_ && column_names_.size() == static_cast<size_t>(columns)) return;
  ForgetColumns();
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(SQLDescribeCol(stmt_, c, name, sizeof(name), &name_length, &type, &size,
                                  &digits, &nullable)))
      Fail("describing a result column");
    column_names_.emplace_back();
    WireToGbk(wire_, reinterpret_cast<const char*>(name), column_names_.back());
    columns_.emplace_back();
    columns_.back().width = BoundWidth(size, wire_);
    // One block holds a column's values for the whole rowset: with 32 rows and a width of 64 it is
    // 2048 bytes, and row 2 starts at byte 128.
    columns_.back().bytes.assign(columns_.back().width * rows_per_fetch_, '\0');
    columns_.back().indicators.assign(rows_per_fetch_, 0);
  }
  described_ = true;
}

// Runs only once columns_ is complete, because the driver keeps the addresses of its buffers, and
// of rows_fetched_, for later fetches.
void Statement::BindColumns() {
  if (!Succeeded(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE,
                                reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
      !Succeeded(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows_per_fetch_)), 0)) ||
      !Succeeded(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_, 0)))
    Fail("setting up the fetch");
  for (size_t c = 0; c < columns_.size(); ++c) {
    Column& col = columns_[c];
    if (!Succeeded(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, col.bytes.data(),
                              static_cast<SQLLEN>(col.width), col.indicators.data())))
      Fail("binding a result column");
  }
  columns_bound_ = true;
}

void Statement::ReadRows(TDbRows& rows, SQLSMALLINT columns) {
  Describe(columns);
  rows.ResetTo(column_names_);
  for (;;) {
    // Inside the loop because a long field in the previous rowset may have removed the bindings.
    if (!columns_bound_) BindColumns();
    rows_fetched_ = 0;
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) Fail("fetching a row");
    const SQLULEN fetched = rows_fetched_;
    for (SQLULEN r = 0; r < fetched; ++r) {
      std::string* fields = rows.AppendRow();
      for (size_t c = 0; c < columns_.size(); ++c) {
        const Column& col = columns_[c];
        const SQLLEN indicator = col.indicators[r];
        if (indicator == SQL_NULL_DATA) {
          rows.SetNull(static_cast<int>(c));
        } else if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) < col.width) {
          WireToGbk(wire_,
                    std::string_view(col.bytes.data() + r * col.width, static_cast<size_t>(indicator)),
                    fields[c]);
        } else {
          // Too long for its buffer: read whole from the row, unbound
          // (the rowset's other values stay in the buffers).
          if (columns_bound_) {
            SQLFreeStmt(stmt_, SQL_UNBIND);
            columns_bound_ = false;
          }
          // SQLGetData reads from the current row, so the cursor moves to row r + 1, counted from
          // 1 within the rowset. With one row per fetch it is there already.
          if (rows_per_fetch_ > 1 &&
              !Succeeded(SQLSetPos(stmt_, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                                   SQL_LOCK_NO_CHANGE)))
            Fail("positioning on a row");
          bool is_null = false;
          ReadField(static_cast<SQLUSMALLINT>(c + 1), fields[c], is_null);
          if (is_null) rows.SetNull(static_cast<int>(c));
        }
      }
    }
    // A rowset that is not full is the last one.
    if (fetched < rows_per_fetch_) break;
  }
}

// Bytes that need no conversion go straight into `value`; otherwise long_field_ collects them
// first, emptied because ReadWholeField appends.
void Statement::ReadField(SQLUSMALLINT column, std::string& value, bool& is_null) {
  if (wire_ == TWireText::kBytes) {
    ReadWholeField(column, value, is_null);
    return;
  }
  // Converted whole: a piece may end inside a character.
  long_field_.clear();
  ReadWholeField(column, long_field_, is_null);
  WireToGbk(wire_, long_field_, value);
}

void Statement::ReadWholeField(SQLUSMALLINT column, std::string& value, bool& is_null) {
  if (chunk_.empty()) chunk_.resize(8192);
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, chunk_.data(),
                              static_cast<SQLLEN>(chunk_.size()), &indicator);
    if (rc == SQL_NO_DATA) return;
    if (!Succeeded(rc)) Fail("reading a field");
    if (indicator == SQL_NULL_DATA) {
      is_null = true;
      return;
    }
    size_t room = chunk_.size() - 1;  // the driver ends every piece with a NUL
    // The indicator gives the bytes left before this piece, not the bytes delivered. A field of
    // 20000 bytes reports 20000, 11809 and 3618, and yields pieces of 8191, 8191 and 3618.
    size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room
                     ? room
                     : static_cast<size_t>(indicator);
    value.append(chunk_.data(), got);
    if (rc == SQL_SUCCESS) return;  // SUCCESS_WITH_INFO: more pieces follow
  }
}

void Statement::CopyOutputs(std::vector<TDbParam>& params) {
  for (size_t i = 0; i < params.size() && i < buffers_.size(); ++i) {
    TDbParam& p = params[i];
    if (!p.IsOutput()) continue;
    const Buffer& b = buffers_[i];
    p.is_null = b.indicator == SQL_NULL_DATA;
    if (p.type == TDbType::kString) {
      // The indicator may exceed what the buffer holds, so the length is capped at the buffer less
      // its NUL; a negative one gives an empty text.
      size_t length = p.is_null ? 0
                                : std::min<size_t>(b.indicator < 0 ? 0 : static_cast<size_t>(b.indicator),
                                                   b.bytes.size() - 1);
      WireToGbk(wire_, std::string_view(b.bytes.data(), length), p.text);
    } else {
      p.number = p.is_null ? 0 : p.type == TDbType::kInt32 ? b.i32 : b.i64;
    }
  }
}

}  // namespace spmorv::odbc
