// A connection to one database through ODBC.
//
// It stays open between statements and never prompts for a login
// (SQLDriverConnect with SQL_DRIVER_NOPROMPT); the login timeout is set
// before every connect, so an unreachable server costs at most that long.
// The connection string is an ODBC connection string ("DSN=...;" or
// "DRIVER={...};..."); it is used for connecting only and never appears in
// an error. Text is GBK on this side of the layer. A PostgreSQL session
// speaks UTF-8 and the layer converts (db/wire_text.h); a database in
// SQL_ASCII, and SQLite, get and give the bytes as they are. Each Open()
// reads the database's encoding and sets the session's anew.
// An SQLite connection string without a positive Timeout is given one as
// long as the login timeout, so a locked database is never waited for
// without end. What else a connect adds (keepalive for psqlODBC) and when
// connects take turns: db/connect_options.h; every statement's time
// limit: db/statement_timeout.h.
//
// A connection is used by one thread at a time. Queries and procedure calls
// made on it must be destroyed before it.
#ifndef SPMORV_DB_DB_CONNECTION_H_
#define SPMORV_DB_DB_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/db_call_watch.h"
#include "db/dialect.h"
#include "db/wire_text.h"

namespace spmorv {

inline constexpr int kDefaultLoginTimeoutSeconds = 15;

class TDbConnection {
 public:
  TDbConnection() = default;
  explicit TDbConnection(std::string connection_string);
  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // Wraps a connection handle (SQLHDBC) that someone else opened and owns,
  // such as the host's. It counts as open; Open() and Close() leave the
  // handle alone, and so does the destructor. Raises DbError when the
  // handle is null or its engine cannot be read.
  static std::unique_ptr<TDbConnection> Borrow(void* hdbc);

  // Takes effect at the next Open().
  void SetConnectionString(std::string connection_string);
  const std::string& ConnectionString() const { return connection_string_; }
  void SetLoginTimeout(int seconds) { login_timeout_seconds_ = seconds; }
  int LoginTimeout() const { return login_timeout_seconds_; }

  // Connects; does nothing when already open. Raises DbError.
  void Open();
  // Disconnects; does nothing when closed. Never raises: a connection whose
  // server is gone is closed all the same.
  void Close() noexcept;
  bool IsOpen() const { return hdbc_ != nullptr; }
  bool IsBorrowed() const { return borrowed_; }
  // Opens the connection when it is closed; raises DbError (08003) at once,
  // without connecting, while it is closed as lost.
  void EnsureOpen();

  // Closes a connection that was lost and could not be reopened. Until the
  // next Open() succeeds, statements made on it fail at once instead of
  // each waiting for a connect of its own: only the owner's connection
  // test reconnects, once per attempt.
  void CloseAsLost() noexcept;
  // Closed by CloseAsLost() and not opened since.
  bool IsClosedAsLost() const { return closed_as_lost_; }

  // The dialect of the engine of the last Open() (Oracle before that).
  const TDbDialect& Dialect() const { return dialect_; }
  // SQL_DBMS_NAME as the driver reported it at the last Open().
  const std::string& DbmsName() const { return dbms_name_; }
  // How text travels in the current session.
  TWireText WireText() const { return wire_; }

  // The SQLHDBC, or null while closed.
  void* Handle() const { return hdbc_; }
  // Changes with every successful Open(); statement handles made in an
  // earlier session were freed with it.
  uint64_t SessionId() const { return session_id_; }

  // Runs a statement without parameters or result (session settings,
  // transaction control). Opens on demand. Raises DbError.
  void ExecDirect(std::string_view sql);

  // The driver call this connection's thread is inside, for a watcher on
  // another thread.
  TDbCallWatch& CallWatch() { return call_watch_; }

 private:
  void ReadDialect();
  void SetUpPostgresText();
  void ReadBorrowedText();
  struct Encodings {
    std::string server;  // the database's
    std::string client;  // the session's
  };
  Encodings ReadEncodings();
  void Connect(const std::string& connection_string);
  static bool HasBusyTimeout(const std::string& connection_string);

  std::string connection_string_;
  int login_timeout_seconds_ = kDefaultLoginTimeoutSeconds;
  void* hdbc_ = nullptr;
  bool borrowed_ = false;
  bool closed_as_lost_ = false;
  uint64_t session_id_ = 0;
  TDbDialect dialect_;
  std::string dbms_name_;
  TWireText wire_ = TWireText::kBytes;
  TDbCallWatch call_watch_;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_CONNECTION_H_
