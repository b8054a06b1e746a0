// Telling a server that refuses for a while ("not now") from an error in
// the row's own data.
//
// A refusal is retried like a lost connection: the row stays unrecorded,
// the connection test runs, and a later pass tries the row again. Every
// other error that is not a lost connection gives the row up.
//
// Matching works on the text as the database layer writes it: the
// "(SQLSTATE xxxxx, native n)" suffix of every message, Oracle's ORA-
// numbers and the SQLite driver's native codes. ASCII letters are matched
// without regard to case.
#ifndef SPMORV_COMMON_TRANSIENT_ERROR_H_
#define SPMORV_COMMON_TRANSIENT_ERROR_H_

#include <string_view>
#include <vector>

namespace spmorv {

struct ErrorClassEntry {
  std::string_view marker;   // a substring of the upper-case message
  std::string_view engine;   // "SQL standard / PostgreSQL", "Oracle", "SQLite"
  std::string_view meaning;
};

// The "not now" classes.
const std::vector<ErrorClassEntry>& TransientErrorClasses();
// Errors of the row's own data; they win over a refusal found in the same
// message (an application error whose text quotes a deadlock is still the
// application's verdict on the row).
const std::vector<ErrorClassEntry>& RowDataErrorClasses();

// True when `message` is a refusal for a while and not an error of the
// row's own data. Callers test IsConnectionLost first: a few classes
// (57P01..57P03, 57014) are lost-connection markers and keep that rule.
bool IsTransientRefusal(std::string_view message);

// True for the refusals that the session itself carries: a read-only
// transaction (a database whose read-only default a session takes when it
// begins, or a standby a reconnect landed on) stays refused until the
// connection is opened again, however the server changes meanwhile.
bool IsReadOnlySession(std::string_view message);

}  // namespace spmorv

#endif  // SPMORV_COMMON_TRANSIENT_ERROR_H_
