#include "db/odbc_statement.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <cstddef>

#include "db/db_error.h"
#include "db/odbc_diag.h"
#include "db/statement_timeout.h"

namespace spmorv::odbc {

Statement::Statement(TDbConnection& conn) : conn_(conn) {
  conn_.EnsureOpen();
  SQLHDBC dbc = static_cast<SQLHDBC>(conn_.Handle());
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
    stmt_ = SQL_NULL_HSTMT;
    throw ErrorFrom(SQL_HANDLE_DBC, dbc, "allocating a statement");
  }
  ApplyStatementTimeout(stmt_);
  session_ = conn_.SessionId();
}

Statement::~Statement() {
  // After a disconnect the driver manager has freed the handle already.
  if (Valid()) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

bool Statement::Valid() const {
  return stmt_ != SQL_NULL_HSTMT && conn_.IsOpen() && conn_.SessionId() == session_;
}

void Statement::Fail(const char* what) const {
  // Some drivers put the reason on the connection only.
  if (!HasDiagnostics(SQL_HANDLE_STMT, stmt_) && HasDiagnostics(SQL_HANDLE_DBC, conn_.Handle())) {
    throw ErrorFrom(SQL_HANDLE_DBC, conn_.Handle(), what);
  }
  throw ErrorFrom(SQL_HANDLE_STMT, stmt_, what);
}

void Statement::Prepare(const std::string& sql) {
  TDbCallScope call(conn_.CallWatch());
  SQLRETURN rc = SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                            static_cast<SQLINTEGER>(sql.size()));
  if (!Succeeded(rc)) Fail("preparing a statement");
}

Statement::Binding Statement::BindingOf(const TDbParam& p) {
  Binding binding;
  binding.type = p.type;
  binding.io = p.direction == TDbDirection::kInput    ? SQL_PARAM_INPUT
               : p.direction == TDbDirection::kOutput ? SQL_PARAM_OUTPUT
                                                      : SQL_PARAM_INPUT_OUTPUT;
  if (p.type == TDbType::kString) {
    // Never cut a value to its declared size: nothing is lost on the way.
    binding.column_size = std::max<size_t>(
        {static_cast<size_t>(std::max(p.size, 0)), p.IsInput() ? p.text.size() : 0, 1});
  } else {
    binding.column_size = p.type == TDbType::kInt32 ? 10 : 19;
  }
  return binding;
}

void Statement::BindOne(SQLUSMALLINT number, const Binding& binding, Buffer& b) {
  b.binding.reset();
  SQLRETURN rc;
  if (binding.type == TDbType::kString) {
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

void Statement::FillValue(const TDbParam& p, Buffer& b) {
  const bool null_input = p.IsInput() && p.is_null;
  if (p.type == TDbType::kString) {
    const size_t length = p.IsInput() && !p.is_null ? p.text.size() : 0;
    std::copy(p.text.begin(), p.text.begin() + static_cast<std::ptrdiff_t>(length),
              b.bytes.begin());
    b.bytes[length] = '\0';
    b.indicator = null_input ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
  } else if (p.type == TDbType::kInt32) {
    b.i32 = static_cast<int32_t>(p.number);
    b.indicator = null_input ? SQL_NULL_DATA : 0;
  } else {
    b.i64 = p.number;
    b.indicator = null_input ? SQL_NULL_DATA : 0;
  }
}

void Statement::Bind(std::vector<TDbParam>& params) {
  if (buffers_.size() != params.size()) {
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    buffers_.resize(params.size());
  }
  for (size_t i = 0; i < params.size(); ++i) {
    Buffer& b = buffers_[i];
    const Binding binding = BindingOf(params[i]);
    if (b.binding != binding) BindOne(static_cast<SQLUSMALLINT>(i + 1), binding, b);
    FillValue(params[i], b);
  }
}

int64_t Statement::Run(const std::string* sql, std::vector<TDbParam>& params, TDbRows* rows) {
  if (!Valid()) throw DbError("the statement's connection was closed");
  TDbCallScope call(conn_.CallWatch());
  SQLFreeStmt(stmt_, SQL_CLOSE);
  Bind(params);
  SQLRETURN rc = sql != nullptr
                     ? SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql->c_str())),
                                     static_cast<SQLINTEGER>(sql->size()))
                     : SQLExecute(stmt_);
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail("running a statement");
  SQLLEN changed = -1;
  if (rc != SQL_NO_DATA) {
    SQLRowCount(stmt_, &changed);
  } else {
    changed = 0;
  }
  if (rows != nullptr) rows->Clear();
  if (rc != SQL_NO_DATA) ReadResults(rows);
  CopyOutputs(params);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return static_cast<int64_t>(changed);
}

void Statement::ReadResults(TDbRows* rows) {
  bool first = true;
  for (;;) {
    SQLSMALLINT columns = 0;
    if (!Succeeded(SQLNumResultCols(stmt_, &columns))) Fail("reading a result");
    if (columns > 0) {
      if (first && rows != nullptr) {
        ReadRows(*rows);
      } else {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        break;
      }
      first = false;
    }
    // Output parameters are complete only once every result is consumed.
    SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) Fail("reading a further result");
  }
}

void Statement::ReadRows(TDbRows& rows) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt_, &columns);
  std::vector<std::string> names;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(SQLDescribeCol(stmt_, c, name, sizeof(name), &name_length, &type, &size,
                                  &digits, &nullable)))
      Fail("describing a result column");
    names.emplace_back(reinterpret_cast<const char*>(name));
  }
  rows.Reset(std::move(names));
  if (chunk_.empty()) chunk_.resize(8192);
  std::vector<char>& chunk = chunk_;
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) Fail("fetching a row");
    std::vector<TDbRows::Value> row;
    row.reserve(static_cast<size_t>(columns));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      std::string value;
      bool is_null = false;
      for (;;) {
        SQLLEN indicator = 0;
        rc = SQLGetData(stmt_, c, SQL_C_CHAR, chunk.data(), static_cast<SQLLEN>(chunk.size()),
                        &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) Fail("reading a field");
        if (indicator == SQL_NULL_DATA) {
          is_null = true;
          break;
        }
        size_t room = chunk.size() - 1;  // the driver ends every piece with a NUL
        size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room
                         ? room
                         : static_cast<size_t>(indicator);
        value.append(chunk.data(), got);
        if (rc == SQL_SUCCESS) break;  // SUCCESS_WITH_INFO: more pieces follow
      }
      row.push_back(is_null ? TDbRows::Value() : TDbRows::Value(std::move(value)));
    }
    rows.AddRow(std::move(row));
  }
}

void Statement::CopyOutputs(std::vector<TDbParam>& params) {
  for (size_t i = 0; i < params.size() && i < buffers_.size(); ++i) {
    TDbParam& p = params[i];
    if (!p.IsOutput()) continue;
    const Buffer& b = buffers_[i];
    p.is_null = b.indicator == SQL_NULL_DATA;
    if (p.type == TDbType::kString) {
      size_t length = p.is_null ? 0
                                : std::min<size_t>(b.indicator < 0 ? 0 : static_cast<size_t>(b.indicator),
                                                   b.bytes.size() - 1);
      p.text.assign(b.bytes.data(), length);
    } else {
      p.number = p.is_null ? 0 : p.type == TDbType::kInt32 ? b.i32 : b.i64;
    }
  }
}

}  // namespace spmorv::odbc
