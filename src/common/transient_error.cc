/*
 * Sorts the text of a database error by searching it for marker substrings: a refusal worth
 * retrying, an error in the row's own data, or a session that can only read. The two tables hold
 * the markers, and IsTransientRefusal asks the row-data table first, so a hit there settles the
 * answer whatever else the message contains. IsReadOnlySession works apart from the tables with
 * three markers of its own. The tests upper-case a copy of the message and leave the markers as
 * written, so a marker with a lower-case letter could never match.
 */
#include "common/transient_error.h"

#include <string>

#include "db/ascii.h"

namespace spmorv {
namespace {

// The table entries hold views, not copies, so these names must refer to storage that outlives the
// tables; string literals do.
constexpr std::string_view kStandard = "SQL standard / PostgreSQL";
constexpr std::string_view kOracle = "Oracle";
constexpr std::string_view kSqlite = "SQLite";

// A plain substring search: a marker counts wherever it stands, also inside quoted text, and the
// order of the entries has no effect on the result. `upper` must already be upper-cased by the
// caller.
bool HasAny(const std::string& upper, const std::vector<ErrorClassEntry>& entries) {
  for (const ErrorClassEntry& e : entries) {
    if (upper.find(e.marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold the reference. The
// length of a marker sets its reach: "SQLSTATE 53" matches SQLSTATE 53300 and the rest of class
// 53, while class 40 is listed code by code, so 40002 and 40003 are not taken for refusals.
const std::vector<ErrorClassEntry>& TransientErrorClasses() {
  // A marker of two digits after "SQLSTATE " is a whole class. The SQLite
  // driver reports every result code as HY000 with the primary result
  // code as the native code, after its message and the code in
  // parentheses ("database is locked (5)"); both are matched, so that
  // another driver's HY000 with the same native number is not taken for
  // it, and the closing parenthesis keeps 5 from matching 50.
  static const std::vector<ErrorClassEntry> classes = {
      {"SQLSTATE 25006", kStandard, "read-only SQL transaction (a read-only database or a standby)"},
      {"SQLSTATE 40000", kStandard, "transaction rollback"},
      {"SQLSTATE 40001", kStandard, "serialization failure"},
      {"SQLSTATE 40P01", kStandard, "deadlock detected"},
      {"SQLSTATE 53", kStandard, "insufficient resources: disk full, out of memory, too many connections, configuration limit"},
      {"SQLSTATE 55006", kStandard, "object in use"},
      {"SQLSTATE 55P03", kStandard, "lock not available"},
      {"SQLSTATE 57", kStandard, "operator intervention (57P01..57P03 and 57014 are lost connections first)"},
      {"SQLSTATE 58", kStandard, "system error: I/O error, file missing or duplicated"},
      {"SQLSTATE 72000", kStandard, "snapshot too old"},
      {"ORA-16000", kOracle, "database open for read-only access"},
      {"ORA-08177", kOracle, "can't serialize access for this transaction"},
      {"ORA-00060", kOracle, "deadlock detected while waiting for resource"},
      {"ORA-00054", kOracle, "resource busy and acquire with NOWAIT specified or timeout expired"},
      {"ORA-30006", kOracle, "resource busy; acquire with WAIT timeout expired"},
      {"ORA-02049", kOracle, "timeout: distributed transaction waiting for lock"},
      {"ORA-04068", kOracle, "existing state of packages has been discarded"},
      {"ORA-04061", kOracle, "existing state of a package has been invalidated"},
      {"ORA-04065", kOracle, "not executed, a package was altered or dropped"},
      {"ORA-01652", kOracle, "unable to extend temp segment"},
      {"ORA-01653", kOracle, "unable to extend table"},
      {"ORA-01654", kOracle, "unable to extend index"},
      {"ORA-01688", kOracle, "unable to extend table partition"},
      {"ORA-01691", kOracle, "unable to extend lob segment"},
      {"ORA-30036", kOracle, "unable to extend segment in undo tablespace"},
      {"ORA-01536", kOracle, "space quota exceeded for tablespace"},
      {"ORA-00257", kOracle, "archiver error (archiver stuck)"},
      {"ORA-04031", kOracle, "unable to allocate shared memory"},
      {"ORA-00018", kOracle, "maximum number of sessions exceeded"},
      {"ORA-00020", kOracle, "maximum number of processes exceeded"},
      {"ORA-01555", kOracle, "snapshot too old"},
      {"ORA-01033", kOracle, "initialization or shutdown in progress"},
      {"ORA-01034", kOracle, "not available"},
      {"ORA-25402", kOracle, "transaction must roll back (fail-over)"},
      {"(5) (SQLSTATE HY000, NATIVE 5)", kSqlite, "SQLITE_BUSY: database is locked"},
      {"(6) (SQLSTATE HY000, NATIVE 6)", kSqlite, "SQLITE_LOCKED: a table is locked"},
      {"(8) (SQLSTATE HY000, NATIVE 8)", kSqlite, "SQLITE_READONLY: attempt to write a readonly database"},
      {"(10) (SQLSTATE HY000, NATIVE 10)", kSqlite, "SQLITE_IOERR: disk I/O error"},
      {"(13) (SQLSTATE HY000, NATIVE 13)", kSqlite, "SQLITE_FULL: database or disk is full"},
      {"(14) (SQLSTATE HY000, NATIVE 14)", kSqlite, "SQLITE_CANTOPEN: unable to open database file (a read-only medium in WAL mode)"},
  };
  return classes;
}

// An entry added here also takes messages away from TransientErrorClasses(), because
// IsTransientRefusal lets this table win. Prefix markers work as in the other table: "SQLSTATE 23"
// matches 23505, and "ORA-20" matches ORA-20001 but not ORA-02049.
const std::vector<ErrorClassEntry>& RowDataErrorClasses() {
  static const std::vector<ErrorClassEntry> classes = {
      {"SQLSTATE 22", kStandard, "data exception: value too long, out of range, bad format"},
      {"SQLSTATE 23", kStandard, "integrity constraint violation"},
      {"SQLSTATE P0001", kStandard, "raised by a procedure (PL/pgSQL raise exception)"},
      {"ORA-20", kOracle, "application errors ORA-20000..ORA-20999 (raise_application_error)"},
      {"ORA-12899", kOracle, "value too large for column"},
      {"ORA-01401", kOracle, "inserted value too large for column"},
      {"ORA-01438", kOracle, "value larger than specified precision"},
      {"ORA-00001", kOracle, "unique constraint violated"},
      {"ORA-01400", kOracle, "cannot insert NULL"},
      {"(18) (SQLSTATE HY000, NATIVE 18)", kSqlite, "SQLITE_TOOBIG: string or blob too big"},
      {"(19) (SQLSTATE HY000, NATIVE 19)", kSqlite, "SQLITE_CONSTRAINT: a constraint or a trigger's raise()"},
      {"(20) (SQLSTATE HY000, NATIVE 20)", kSqlite, "SQLITE_MISMATCH: datatype mismatch"},
  };
  return classes;
}

// For example, "ORA-20001: ... ORA-00060" has a marker in both tables; the first search finds
// "ORA-20" and the result is false. "database is locked (5) (SQLSTATE HY000, native 5)" is
// upper-cased, misses the row-data table, matches the SQLite entry for code 5 and gives true. A
// message without a marker, the empty one included, gives false.
bool IsTransientRefusal(std::string_view message) {
  const std::string upper = AsciiUpperCopy(message);
  return !HasAny(upper, RowDataErrorClasses()) && HasAny(upper, TransientErrorClasses());
}

// The row-data table is not asked here, so a true result does not by itself mean that
// IsTransientRefusal is true for the same message. The three markers repeat entries of
// TransientErrorClasses() character for character; a change to one of them there has to be made
// here too.
bool IsReadOnlySession(std::string_view message) {
  const std::string upper = AsciiUpperCopy(message);
  for (std::string_view marker : {"SQLSTATE 25006", "ORA-16000", "(8) (SQLSTATE HY000, NATIVE 8)"})
    if (upper.find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace spmorv
