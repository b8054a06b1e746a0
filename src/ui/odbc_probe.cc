/*
 * Lists ODBC drivers and data sources and tries out a connection string through the driver
 * manager. Each call builds its own Environment, so nothing is shared between calls, and Handle
 * frees what was allocated on every return path. The two lists share the loop in ListNames and
 * differ in the function they hand it. TryOdbcConnection reports failures through its result, with
 * the text collected by Diagnostics.
 */
#include "ui/odbc_probe.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "config/odbc_connection_fields.h"

namespace spmorv {
namespace {

// An ODBC handle freed when it goes out of scope.
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    // A failed allocation is brought to one value, which both operator bool and the destructor
    // test.
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
  }
  ~Handle() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

class Environment {
 public:
  Environment() : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
    if (env_) {
      // The driver manager wants the ODBC version declared before it lists anything or allocates a
      // connection on this environment.
      SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                    reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0);
    }
  }
  SQLHENV get() const { return env_.get(); }
  explicit operator bool() const { return static_cast<bool>(env_); }

 private:
  Handle env_;
};

std::string Text(const SQLCHAR* s) { return reinterpret_cast<const char*>(s); }

// Every diagnostic record of `handle`, with each occurrence of the
// password masked, in case a driver echoes the connection string.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& password) {
  std::string out;
  // Diagnostic records are numbered from 1; the first number without a record ends the loop.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[SQL_MAX_MESSAGE_LENGTH + 1] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::string line = "[" + Text(state) + "] " + Text(text);
    if (password.size() >= 4) {
      // The search goes on behind the inserted mask, so it would end even if the mask contained
      // the password.
      for (std::size_t at = line.find(password); at != std::string::npos;
           at = line.find(password, at + kMaskedPassword.size())) {
        line.replace(at, password.size(), kMaskedPassword);
      }
    }
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// `fetch` is called with SQL_FETCH_FIRST once and SQL_FETCH_NEXT from then on. The end of the list
// and an error both stop the loop, and the names read so far are returned; without an environment
// the list is empty.
template <typename Fetch>
std::vector<std::string> ListNames(Fetch fetch) {
  std::vector<std::string> names;
  Environment env;
  if (!env) return names;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[512] = {};
    if (!SQL_SUCCEEDED(fetch(env.get(), direction, name, static_cast<SQLSMALLINT>(sizeof name)))) break;
    names.push_back(Text(name));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

}  // namespace

std::vector<std::string> OdbcDriverNames() {
  return ListNames([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size) {
    SQLCHAR attributes[1024];
    SQLSMALLINT name_length = 0, attributes_length = 0;
    return SQLDrivers(env, direction, name, size, &name_length, attributes, sizeof attributes,
                      &attributes_length);
  });
}

std::vector<std::string> OdbcDataSourceNames() {
  return ListNames([](SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT size) {
    SQLCHAR description[1024];
    SQLSMALLINT name_length = 0, description_length = 0;
    return SQLDataSources(env, direction, name, size, &name_length, description,
                          sizeof description, &description_length);
  });
}

OdbcTrialResult TryOdbcConnection(const std::string& connection_string, int login_timeout_seconds) {
  OdbcTrialResult result;
  Environment env;
  if (!env) {
    result.message = "ODBC driver manager unavailable";
    return result;
  }
  // Declared after `env`, so it is destroyed first: a connection handle must be freed before its
  // environment.
  Handle dbc(SQL_HANDLE_DBC, env.get());
  if (!dbc) {
    // There is no connection handle to ask, so the reason is read from the environment.
    result.message = Diagnostics(SQL_HANDLE_ENV, env.get(), "");
    return result;
  }
  // Without a login timeout a server that accepts but never answers would
  // hold the dialog for minutes.
  SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(login_timeout_seconds)), 0);
  // SQLDriverConnect takes a non-const pointer, hence the copy; SQL_NTS relies on the terminating
  // zero that data() provides.
  std::string text = connection_string;
  const SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  result.connected = SQL_SUCCEEDED(rc);
  // Read before SQLDisconnect, because a further call on the handle discards its records.
  result.message =
      Diagnostics(SQL_HANDLE_DBC, dbc.get(), ParseOdbcConnectionString(connection_string).password);
  // A handle that is still connected cannot be freed, so this has to precede the destructor of
  // `dbc`.
  if (result.connected) SQLDisconnect(dbc.get());
  return result;
}

}  // namespace spmorv
