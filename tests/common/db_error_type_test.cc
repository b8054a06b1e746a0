#include "common/db_error_type.h"

#include <gtest/gtest.h>

#include "common/mobile_mgr.h"
#include "common/string_mgr.h"

namespace spmorv {
namespace {

struct LostCase {
  const char* message;
  bool lost;
};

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

TEST(IsConnectionLostTest, KeepsTheEighteenMarkersFirstAndInOrder) {
  const auto& markers = TDBErrorType::Markers();
  ASSERT_GT(markers.size(), 18u);
  EXPECT_EQ(markers[0], "ORA-03114");
  EXPECT_EQ(markers[8], "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC");
  EXPECT_EQ(markers[13], "LOST CONNECTION TO MYSQL SERVER DURING QUERY");
  EXPECT_EQ(markers[17], "ORA-12710");
  for (std::string_view m : markers) {
    for (char c : m) EXPECT_FALSE(c >= 'a' && c <= 'z') << m;  // matched against capitals
  }
}

TEST(LongMaskTest, FlagsCountOnlyWhenExactlyOne) {
  EXPECT_EQ(TMobileMgr::MakeLongMask(1, 0, 1), 5);
  EXPECT_EQ(TMobileMgr::MakeLongMask(2, 2, 2), 0);
  EXPECT_FALSE(TMobileMgr::HasLongFlag(5, 1));
  EXPECT_TRUE(TMobileMgr::HasLongFlag(5, 2));
  EXPECT_TRUE(TMobileMgr::HasLongFlag(8, 3));
}

TEST(LocalIpTest, GivesADottedQuadOrLeavesTheTextAlone) {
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
