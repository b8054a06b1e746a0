// What the layer adds to a connection string before it connects, and the
// statement time limit's setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/connect_options.h"
#include "db/connection_string.h"
#include "db/statement_timeout.h"

namespace spmorv {
namespace {

// Ends with ';' so that a case can append its options directly. It is an array and not a pointer,
// which lets sizeof give its length.
constexpr char kPg[] = "DRIVER={PostgreSQL ANSI};Server=127.0.0.1;Port=5432;Database=d;UID=u;";

// Counts repeats of a key, which Value cannot reveal because it returns a single value.
int CountKeys(const std::string& cs, std::string_view key) {
  int n = 0;
  for (const ConnectionStringAttribute& a : ConnectionStringAttributes(cs)) {
    if (a.key == key) ++n;
  }
  return n;
}

std::string Value(const std::string& cs, std::string_view key) {
  return ConnectionStringValue(cs, key).value_or("<none>");
}

TEST(ConnectOptionsTest, PostgresGetsKeepaliveAUserTimeoutAndItsEncodingAtConnect) {
  TConnectPlan plan = PlanConnect(kPg);
  // This refers into plan, so once plan is assigned again below, cs shows the new string and no
  // longer the one made from kPg.
  const std::string& cs = plan.connection_string;
  // sizeof counts the terminating zero, hence the minus one.
  EXPECT_EQ(cs.substr(0, sizeof(kPg) - 1), kPg);  // the user's part comes first, unchanged
  EXPECT_EQ(Value(cs, "KeepaliveTime"), "10");
  EXPECT_EQ(Value(cs, "KeepaliveInterval"), "5");
  EXPECT_EQ(Value(cs, "pqopt"), "keepalives_count=3 tcp_user_timeout=20000");
  EXPECT_EQ(Value(cs, "ConnSettings"), "set client_encoding to 'UTF8'");
  EXPECT_FALSE(plan.touches_locale);
  // Without a ';' at the end, and with the driver named by its file.
  plan = PlanConnect("Driver=/usr/lib/odbc/psqlodbcw.so;Server=h;PWD={a;b}");
  // Getting exactly a;b back shows that the added options were separated from the last attribute
  // and did not run into its value.
  EXPECT_EQ(Value(plan.connection_string, "PWD"), "a;b");
  EXPECT_EQ(Value(plan.connection_string, "KeepaliveTime"), "10");
}

struct UserOptionCase {
  const char* extra;  // the user's own options, after kPg
  const char* keepalive_time;
  const char* keepalive_interval;
  const char* pqopt;
  // In these cases it is true when the user's connect settings do not mention client_encoding, and
  // false when they do or when the plan supplies its own.
  bool touches_locale;
};

TEST(ConnectOptionsTest, TheUsersOwnOptionsWin) {
  // Defaults are filled in one by one: KeepaliveTime=60 still gets interval 5. Keepalive settings
  // inside pqopt suppress both separate keys, however. keepalives=0 also drops keepalives_count,
  // while idle and interval settings still get the count of 3, and tcp_user_timeout is added in
  // both cases.
  const UserOptionCase cases[] = {
      {"KeepaliveTime=60;", "60", "5", "keepalives_count=3 tcp_user_timeout=20000", false},
      {"d1=60;D2=7;", "<none>", "<none>", "keepalives_count=3 tcp_user_timeout=20000", false},
      {"pqopt={sslmode=disable};", "10", "5",
       "sslmode=disable keepalives_count=3 tcp_user_timeout=20000", false},
      {"D5={tcp_user_timeout=5000 keepalives_count=9};", "10", "5",
       "<none>", false},  // kept as D5, nothing added to it
      {"pqopt={keepalives=0};", "<none>", "<none>", "keepalives=0 tcp_user_timeout=20000", false},
      {"pqopt={keepalives_idle=20 keepalives_interval=2};", "<none>", "<none>",
       "keepalives_idle=20 keepalives_interval=2 keepalives_count=3 tcp_user_timeout=20000", false},
      {"ConnSettings=set search_path to x;", "10", "5", "keepalives_count=3 tcp_user_timeout=20000",
       true},
      {"A6={set CLIENT_ENCODING to 'GBK';set search_path to x};", "10", "5",
       "keepalives_count=3 tcp_user_timeout=20000", false},
  };
  for (const UserOptionCase& c : cases) {
    const std::string original = std::string(kPg) + c.extra;
    const TConnectPlan plan = PlanConnect(original);
    const std::string& cs = plan.connection_string;
    EXPECT_EQ(Value(cs, "KeepaliveTime"), c.keepalive_time) << c.extra;
    EXPECT_EQ(Value(cs, "KeepaliveInterval"), c.keepalive_interval) << c.extra;
    EXPECT_EQ(Value(cs, "pqopt"), c.pqopt) << c.extra;
    // Summing both names catches a default added under the long key beside the user's short one,
    // which would set the same option twice.
    EXPECT_LE(CountKeys(cs, "pqopt") + CountKeys(cs, "D5"), 1) << c.extra;
    EXPECT_LE(CountKeys(cs, "ConnSettings") + CountKeys(cs, "A6"), 1) << c.extra;
    EXPECT_EQ(plan.touches_locale, c.touches_locale) << c.extra;
  }
  // The user's own settings keep their text.
  EXPECT_EQ(Value(PlanConnect(std::string(kPg) + "D5={tcp_user_timeout=5000 keepalives_count=9};")
                      .connection_string,
                  "D5"),
            "tcp_user_timeout=5000 keepalives_count=9");
}

TEST(ConnectOptionsTest, OtherDriversAndDataSourcesAreLeftAsTheyAre) {
  const struct {
    const char* cs;
    TDriverFamily family;
    bool touches_locale;
  } cases[] = {
      {"DRIVER={SQLite3};Database=/tmp/a.db;", TDriverFamily::kSqlite, false},
      {"DSN=gateway;UID=u;PWD=p;", TDriverFamily::kOther, true},  // the data source's options
      {"DSN=pg;DRIVER={PostgreSQL ANSI};", TDriverFamily::kOther, true},
      {"DRIVER={Oracle in OraClient19Home1};DBQ=sms;", TDriverFamily::kOther, true},
      {"", TDriverFamily::kOther, true},
  };
  for (const auto& c : cases) {
    // A DSN outweighs a DRIVER in the same string: the third case names PostgreSQL and still
    // counts as kOther, so nothing is added to it.
    EXPECT_EQ(DriverFamilyOf(c.cs), c.family) << c.cs;
    const TConnectPlan plan = PlanConnect(c.cs);
    EXPECT_EQ(plan.connection_string, c.cs);
    EXPECT_EQ(plan.touches_locale, c.touches_locale) << c.cs;
  }
}

TEST(ConnectionStringTest, AttributeTextBracesOnlyWhatNeedsThem) {
  EXPECT_EQ(ConnectionStringAttributeText("a", "b c"), "a=b c;");
  // The value x;y} needs braces for its ';', and its '}' is doubled inside them. Of the three
  // closing braces, the first two stand for one character and the third ends the value.
  EXPECT_EQ(ConnectionStringAttributeText("a", "x;y}"), "a={x;y}}};");
  EXPECT_EQ(ConnectionStringAttributeText("a", " lead"), "a={ lead};");
  // A second attribute follows, so a closing brace read wrongly would swallow z=1 or cut k short.
  const std::string cs = ConnectionStringAttributeText("k", "x;y}") + "z=1";
  EXPECT_EQ(Value(cs, "k"), "x;y}");
  EXPECT_EQ(Value(cs, "z"), "1");
}

TEST(StatementTimeoutTest, ComesFromTheEnvironmentWithTheDefaultForAnythingInvalid) {
  // Whole seconds from 0 to 86400 are taken, both ends included. 86401, a sign, a fraction, a
  // trailing blank, hex or a number too long to hold falls back to 30 instead of being clipped.
  const struct {
    const char* value;  // null: unset
    int seconds;
  } cases[] = {
      {nullptr, 30}, {"", 30},     {"5", 5},       {"0", 0},     {"86400", 86400},
      {"86401", 30}, {"-1", 30},   {"1.5", 30},    {"abc", 30},  {"7 ", 30},
      {"0x10", 30},  {"99999999999999999999", 30},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv(kStatementTimeoutVariable);
    } else {
      setenv(kStatementTimeoutVariable, c.value, 1);
    }
    // The variable changes on every pass within one process, so the function has to read it at
    // each call and must not keep its first answer.
    EXPECT_EQ(ConfiguredStatementTimeoutSeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
  // The environment is shared by the whole process, so a leftover value would change the time
  // limit for tests that run later.
  unsetenv(kStatementTimeoutVariable);
}

}  // namespace
}  // namespace spmorv
