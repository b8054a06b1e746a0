/*
 * Pins how driver error texts are sorted: a lost connection, a refusal worth retrying, or a
 * read-only refusal that calls for a new session. The classifiers are plain functions fed literal
 * messages, so no database is needed and the tests share no state. The classes are not exclusive,
 * so one message may be put to more than one function. The last two tests cover a bit mask built
 * from three flags and the machine's own IP address as text; only the address test depends on the
 * machine it runs on.
 */
#include "common/db_error_type.h"

#include <gtest/gtest.h>

#include "common/mobile_mgr.h"
#include "common/string_mgr.h"
#include "common/transient_error.h"

namespace spmorv {
namespace {

struct LostCase {
  const char* message;
  bool lost;
};

// Markers match anywhere in the text and in either letter case, but only in full: ORA-0311 is a
// prefix of ORA-03113, and SQLSTATE 0800 of SQLSTATE 08001, yet neither counts. A missing table is
// an error of the statement, not of the session, so it must stay false whichever driver reports
// it.
TEST(IsConnectionLostTest, RecognisesWholeMarkersOnly) {
  const LostCase cases[] = {
      {"ora-03113: end-of-file on communication channel", true},  // lower case
      {"ORA-00942: table or view does not exist", false},
      {"Lost Connection To MySQL Server During Query", true},
      {"ORA-0311", false},  // a shortened marker
      {"", false},
      {"[unixODBC]FATAL: terminating connection due to administrator command (SQLSTATE 57P01, "
       "native 35)",
       true},
      {"SQLExecDirect unable due to the connection lost (SQLSTATE 08S01, native 35)", true},
      {"connection to server at \"127.0.0.1\", port 5 failed: Connection refused (SQLSTATE "
       "08001, native 101)",
       true},
      {"relation \"nosuch\" does not exist (SQLSTATE 42P01, native 7)", false},
      {"[SQLite]no such table: nosuch (SQLSTATE HY000, native 1)", false},
      {"SQLSTATE 0800", false},
      // GBK: 错误：连接失败
      {"\xB4\xED\xCE\xF3\xA3\xBA\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC", true},
      {"\xB3\xAC\xCA\xB1\xD2\xD1\xB9\xFD\xC6\xDA", true},  // 超时已过期
      // Timeouts count as lost sessions, like the original's texts above.
      {"ERROR: canceling statement due to statement timeout;\nError while executing the query "
       "(SQLSTATE 57014, native 1)",
       true},
      {"[unixODBC]Timeout expired (SQLSTATE HYT00, native 0)", true},
      {"connection timeout expired (SQLSTATE HYT01, native 0)", true},
      {"ORA-12609: TNS: Receive timeout occurred", true},
      {"value out of range (SQLSTATE 22003, native 7)", false},
  };
  for (const LostCase& c : cases) {
    EXPECT_EQ(TDBErrorType::IsConnectionLost(c.message), c.lost) << c.message;
  }
}

// Samples at indexes 0, 8, 13 and 17 hold the order in place. A marker inserted before index 17
// shifts the later samples and fails here, so new ones belong after it.
TEST(IsConnectionLostTest, KeepsTheEighteenMarkersFirstAndInOrder) {
  const auto& markers = TDBErrorType::Markers();
  // This has to be an ASSERT: with a shorter list, reading markers[17] below would run past the
  // end.
  ASSERT_GT(markers.size(), 18u);
  EXPECT_EQ(markers[0], "ORA-03114");
  // GBK for 连接失败, the last eight bytes of the GBK message tested above.
  EXPECT_EQ(markers[8], "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC");
  EXPECT_EQ(markers[13], "LOST CONNECTION TO MYSQL SERVER DURING QUERY");
  EXPECT_EQ(markers[17], "ORA-12710");
  for (std::string_view m : markers) {
    // The GBK marker passes whether char is signed or not, since its bytes are either negative or
    // greater than 'z'.
    for (char c : m) EXPECT_FALSE(c >= 'a' && c <= 'z') << m;  // matched against capitals
  }
}

struct RefusalCase {
  const char* message;
  bool transient;
};

// SQLSTATE HY000 alone decides nothing, because SQLite's lock error and its missing table both
// carry it. The [SQLite] tag and the whole native number settle it: native 5 is retried with the
// tag and given up without it. Texts that match nothing, the empty one included, are not
// transient.
TEST(IsTransientRefusalTest, RetriesNotNowAndGivesUpTheRowsOwnData) {
  const RefusalCase cases[] = {
      {"ERROR: cannot execute INSERT in a read-only transaction;\nError while executing the query "
       "(SQLSTATE 25006, native 7)",
       true},
      {"ERROR: could not serialize access due to concurrent update (SQLSTATE 40001, native 7)", true},
      {"ERROR: deadlock detected (SQLSTATE 40P01, native 7)", true},
      {"ERROR: could not extend file: No space left on device (SQLSTATE 53100, native 7)", true},
      {"FATAL: sorry, too many clients already (sqlstate 53300, native 7)", true},  // any case
      {"ERROR: could not obtain lock on row (SQLSTATE 55P03, native 7)", true},
      {"ERROR: could not read block (SQLSTATE 58030, native 7)", true},
      {"ORA-16000: database or pluggable database open for read-only access", true},
      {"ORA-00060: deadlock detected while waiting for resource", true},
      {"ORA-01653: unable to extend table SMS.TSMS_SENDARCHIVE by 128 in tablespace SMS", true},
      {"ORA-04068: existing state of packages has been discarded\nORA-04061: existing state of "
       "package body \"SMS.PKG_SMS_UP\" has been invalidated",
       true},
      {"[SQLite]database is locked (5) (SQLSTATE HY000, native 5)", true},
      {"[SQLite]database or disk is full (13) (SQLSTATE HY000, native 13)", true},
      {"[SQLite]attempt to write a readonly database (8) (SQLSTATE HY000, native 8)", true},
      // The row's own data, and whatever else: given up.
      {"ERROR: value too long for type character varying(50) (SQLSTATE 22001, native 7)", false},
      {"ERROR: duplicate key value violates unique constraint (SQLSTATE 23505, native 7)", false},
      {"ERROR: account closed (SQLSTATE P0001, native 7)", false},
      {"ORA-20001: account closed\nORA-06512: at \"SMS.PKG_SMS_UP\", line 12", false},
      {"ORA-20002: retry later, ORA-00060 seen", false},  // the application's verdict wins
      {"ORA-12899: value too large for column", false},
      {"[SQLite]refused by the platform (19) (SQLSTATE HY000, native 19)", false},
      {"[SQLite]no such table: nosuch (SQLSTATE HY000, native 1)", false},
      {"[SQLite]x (50) (SQLSTATE HY000, native 50)", false},  // 5 is not 50
      {"another driver's error (SQLSTATE HY000, native 5)", false},
      {"ORA-00942: table or view does not exist", false},
      {"relation \"nosuch\" does not exist (SQLSTATE 42P01, native 7)", false},
      {"", false},
  };
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(IsTransientRefusal(c.message), c.transient) << c.message;
  }
}

// Narrower than the transient class: the deadlock and the locked SQLite file are both retried, but
// a new session is not asked for. Each of the three engines has its own sign of a read-only
// session: SQLSTATE 25006, ORA-16000 and SQLite's native 8.
TEST(IsTransientRefusalTest, OnlyReadOnlyRefusalsAskForANewSession) {
  EXPECT_TRUE(IsReadOnlySession("ERROR: cannot execute INSERT in a read-only transaction "
                                "(SQLSTATE 25006, native 1)"));
  EXPECT_TRUE(IsReadOnlySession("ORA-16000: database open for read-only access"));
  EXPECT_TRUE(IsReadOnlySession("[SQLite]attempt to write a readonly database (8) "
                                "(SQLSTATE HY000, native 8)"));
  EXPECT_FALSE(IsReadOnlySession("ERROR: deadlock detected (SQLSTATE 40P01, native 1)"));
  EXPECT_FALSE(IsReadOnlySession("[SQLite]database is locked (5) (SQLSTATE HY000, native 5)"));
}

TEST(IsTransientRefusalTest, LostConnectionMarkersKeepTheirOwnRule) {
  // Server shutdowns are both: callers test the lost connection first.
  const char* shutdown = "FATAL: terminating connection due to administrator command "
                         "(SQLSTATE 57P01, native 35)";
  EXPECT_TRUE(TDBErrorType::IsConnectionLost(shutdown));
  EXPECT_TRUE(IsTransientRefusal(shutdown));
  // The overlap is not general: a deadlock is transient in the table above but must not count as a
  // lost connection.
  EXPECT_FALSE(TDBErrorType::IsConnectionLost("ERROR: deadlock detected (SQLSTATE 40P01, native 7)"));
  // Taking addresses walks the live tables without copying them, and compiles only while both
  // functions return references to the same table type.
  for (const auto* table : {&TransientErrorClasses(), &RowDataErrorClasses()}) {
    for (const ErrorClassEntry& e : *table) {
      for (char c : e.marker) EXPECT_FALSE(c >= 'a' && c <= 'z') << e.marker;
      // Both descriptive fields are required, so an entry added with just a marker fails here.
      EXPECT_FALSE(e.engine.empty() || e.meaning.empty()) << e.marker;
    }
  }
}

// Flags land on bits 0, 1 and 2 in argument order: (1, 0, 1) gives 1 + 4 = 5. A flag of 2 is not
// taken as true, so (2, 2, 2) gives 0. Positions count from zero when read back, so in 5 position
// 1 is clear and position 2 is set, while 8 has position 3 set.
TEST(LongMaskTest, FlagsCountOnlyWhenExactlyOne) {
  EXPECT_EQ(TMobileMgr::MakeLongMask(1, 0, 1), 5);
  EXPECT_EQ(TMobileMgr::MakeLongMask(2, 2, 2), 0);
  EXPECT_FALSE(TMobileMgr::HasLongFlag(5, 1));
  EXPECT_TRUE(TMobileMgr::HasLongFlag(5, 2));
  EXPECT_TRUE(TMobileMgr::HasLongFlag(8, 3));
}

TEST(LocalIpTest, GivesADottedQuadOrLeavesTheTextAlone) {
  // A sentinel that cannot be an address, so text left alone on failure can be told from a result.
  std::string ip = "unchanged";
  TStringMgr::GetLocalIP(ip);
  if (ip == "unchanged") GTEST_SKIP() << "this machine's name does not resolve";
  unsigned a, b, c, d;
  char rest;
  EXPECT_EQ(std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest), 4) << ip;
  EXPECT_TRUE(a < 256 && b < 256 && c < 256 && d < 256) << ip;
}

}  // namespace
}  // namespace spmorv
