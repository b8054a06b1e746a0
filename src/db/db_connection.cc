#include "db/db_connection.h"

#include "db/odbc_api.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "db/ascii.h"
#include "db/connect_options.h"
#include "db/connection_string.h"
#include "db/db_error.h"
#include "db/odbc_diag.h"
#include "db/odbc_env.h"
#include "db/odbc_statement.h"
#include "db/statement_timeout.h"

namespace spmorv {

namespace {

std::atomic<uint64_t> g_next_session{1};

// psqlODBC without a client encoding of the session's own sets the
// process's LC_CTYPE while it connects and reads the locale's name
// meanwhile (setlocale is not thread-safe: one thread frees the name
// another is reading). Connects whose driver may touch the locale take
// turns; the others (PlanConnect) never wait here, so an unanswering
// server holds up no connect but those that take turns with it.
std::mutex g_connect_mutex;

SQLHDBC AsDbc(void* handle) { return static_cast<SQLHDBC>(handle); }

}  // namespace

TDbConnection::TDbConnection(std::string connection_string)
    : connection_string_(std::move(connection_string)) {}

TDbConnection::~TDbConnection() { Close(); }

std::unique_ptr<TDbConnection> TDbConnection::Borrow(void* hdbc) {
  if (hdbc == nullptr) throw DbError("the host gave no open database connection");
  auto conn = std::make_unique<TDbConnection>();
  conn->hdbc_ = hdbc;
  conn->borrowed_ = true;
  conn->session_id_ = g_next_session.fetch_add(1);
  conn->ReadDialect();
  conn->ReadBorrowedText();
  return conn;
}

void TDbConnection::SetConnectionString(std::string connection_string) {
  connection_string_ = std::move(connection_string);
}

void TDbConnection::Open() {
  if (IsOpen()) return;
  TDbCallScope call(call_watch_);
  Connect(connection_string_);
  try {
    if (dialect_.engine() == DbEngine::kSqlite && !HasBusyTimeout(connection_string_)) {
      // Without a positive Timeout the SQLite driver waits for a locked
      // database without end (it retries on its own, whatever busy handler
      // the session sets): connect again with one that ends the wait after
      // about the login timeout (the driver waits some twice its Timeout).
      Close();
      int seconds = login_timeout_seconds_ > 0 ? login_timeout_seconds_ : kDefaultLoginTimeoutSeconds;
      std::string cs = connection_string_;
      if (!cs.empty() && cs.back() != ';') cs += ';';
      Connect(cs + "Timeout=" + std::to_string(seconds * 500) + ";");
    }
    if (dialect_.engine() == DbEngine::kPostgres) SetUpPostgresText();
  } catch (...) {
    Close();
    throw;
  }
  closed_as_lost_ = false;
}

void TDbConnection::EnsureOpen() {
  if (IsOpen()) return;
  if (closed_as_lost_)
    throw DbError("the connection was lost and has not been reopened yet", "08003");
  Open();
}

void TDbConnection::CloseAsLost() noexcept {
  Close();
  if (!borrowed_) closed_as_lost_ = true;
}

bool TDbConnection::HasBusyTimeout(const std::string& connection_string) {
  std::optional<std::string> timeout = ConnectionStringValue(connection_string, "Timeout");
  return timeout && std::atoi(timeout->c_str()) > 0;
}

void TDbConnection::Connect(const std::string& cs) {
  SQLHENV env = odbc::Environment();
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!odbc::Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    throw odbc::ErrorFrom(SQL_HANDLE_ENV, env, "allocating a connection");
  }
  if (login_timeout_seconds_ > 0) {
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds_)), 0);
  }
  const TConnectPlan plan = PlanConnect(cs);
  std::unique_lock<std::mutex> connecting(g_connect_mutex, std::defer_lock);
  if (plan.touches_locale) connecting.lock();
  SQLRETURN rc = SQLDriverConnect(
      dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(plan.connection_string.c_str())),
      static_cast<SQLSMALLINT>(plan.connection_string.size()), nullptr, 0, nullptr,
      SQL_DRIVER_NOPROMPT);
  if (connecting.owns_lock()) connecting.unlock();
  if (!odbc::Succeeded(rc)) {
    DbError error = odbc::ErrorFrom(SQL_HANDLE_DBC, dbc, "connecting", PasswordOf(cs));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw error;
  }
  hdbc_ = dbc;
  session_id_ = g_next_session.fetch_add(1);
  try {
    ReadDialect();
  } catch (...) {
    Close();
    throw;
  }
}

void TDbConnection::ReadDialect() {
  char name[128] = {0};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(AsDbc(hdbc_), SQL_DBMS_NAME, name, sizeof(name), &length);
  if (!odbc::Succeeded(rc)) throw odbc::ErrorFrom(SQL_HANDLE_DBC, hdbc_, "reading the engine's name");
  dbms_name_ = name;
  dialect_ = TDbDialect::FromDbmsName(dbms_name_);
}

TDbConnection::Encodings TDbConnection::ReadEncodings() {
  static const std::string kEncodingsSql =
      "select current_setting('server_encoding'), current_setting('client_encoding')";
  odbc::Statement statement(*this);
  std::vector<TDbParam> no_params;
  TDbRows rows;
  statement.Run(&kEncodingsSql, no_params, &rows, false);
  if (rows.Eof() || rows.FieldCount() < 2) throw DbError("the session's encodings could not be read");
  return {rows.AsString(0), rows.AsString(1)};
}

void TDbConnection::SetUpPostgresText() {
  // Whatever the connection string asked for: the layer converts, so the
  // session must speak what the layer expects.
  wire_ = TWireText::kBytes;  // the settings are ASCII
  const Encodings encodings = ReadEncodings();
  const TWireText wire = WireTextForServerEncoding(encodings.server);
  const char* wanted = wire == TWireText::kBytes ? "SQL_ASCII" : "UTF8";
  if (encodings.client != wanted) ExecDirect(std::string("set client_encoding to '") + wanted + "'");
  wire_ = wire;
}

void TDbConnection::ReadBorrowedText() {
  // Someone else's session keeps its settings: the layer follows them.
  wire_ = TWireText::kBytes;
  if (dialect_.engine() != DbEngine::kPostgres) return;
  const Encodings encodings = ReadEncodings();
  wire_ = EqualsIgnoringCase(encodings.client, "UTF8") ? TWireText::kUtf8 : TWireText::kBytes;
}

void TDbConnection::Close() noexcept {
  if (hdbc_ == nullptr) return;
  if (!borrowed_) {
    SQLHDBC dbc = AsDbc(hdbc_);
    if (!odbc::Succeeded(SQLDisconnect(dbc))) {
      // An open transaction blocks the disconnect: give it up and retry.
      SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    hdbc_ = nullptr;
  }
}

void TDbConnection::ExecDirect(std::string_view sql) {
  EnsureOpen();
  TDbCallScope call(call_watch_);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!odbc::Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, AsDbc(hdbc_), &stmt))) {
    throw odbc::ErrorFrom(SQL_HANDLE_DBC, hdbc_, "allocating a statement");
  }
  ApplyStatementTimeout(stmt);
  std::string scratch;
  std::string_view wire_sql;
  size_t bad_offset = 0;
  if (!GbkToWire(wire_, sql, scratch, wire_sql, bad_offset)) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw NotGbkError("the statement's text", bad_offset);
  }
  std::string text(wire_sql);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
  if (!odbc::Succeeded(rc) && rc != SQL_NO_DATA) {
    DbError error = ErrorInGbk(wire_, odbc::ErrorFrom(SQL_HANDLE_STMT, stmt, "running a statement"));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw error;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace spmorv
