/*
 * Exercises the round trip between an ODBC connection string and its separate fields, and the
 * masking of passwords for display. Parsing sorts known keys into named fields and keeps the
 * remaining pairs in order in others, from which building writes a string that parses back to
 * equal fields. Masking works on the text itself: MaskPasswords puts six asterisks in place of a
 * password, and RestoreMaskedPasswords needs both the edited text and the real one to put it back.
 */
#include "config/odbc_connection_fields.h"

#include <gtest/gtest.h>

#include <vector>

namespace spmorv {
namespace {

TEST(OdbcConnectionFieldsTest, ParsesKeysInAnyCaseBracesAndLeftovers) {
  const OdbcConnectionFields f = ParseOdbcConnectionString(
      "driver={PostgreSQL Unicode};SERVERNAME=127.0.0.1;Port=5433;database=gw;"
      "Username=sp;Password={a;b}}c};ConnSettings={set client_encoding to 'GBK';};"
      "uid=second;stray;=nokey;Timeout=");
  EXPECT_EQ(f.driver, "PostgreSQL Unicode");
  EXPECT_EQ(f.data_source, "");
  EXPECT_EQ(f.server, "127.0.0.1");
  EXPECT_EQ(f.database, "gw");
  EXPECT_EQ(f.user, "sp");
  EXPECT_EQ(f.password, "a;b}c");
  // Username has already filled user, so the later uid is kept here instead of overwriting it. A
  // piece without '=' and one without a key are dropped, while Timeout with an empty value
  // survives.
  EXPECT_EQ(f.others, (std::vector<OdbcAttribute>{{"Port", "5433"},
                                                  {"ConnSettings", "set client_encoding to 'GBK';"},
                                                  {"uid", "second"},
                                                  {"Timeout", ""}}));
}

TEST(OdbcConnectionFieldsTest, BuildsWhatParsesBack) {
  OdbcConnectionFields f;
  f.driver = "SQLite3";
  f.database = "/data/\xcd\xa8\xb5\xc0 gw.db";  // GBK and a blank
  f.user = " lead";
  f.password = "p;w}d";
  f.others = {{"Timeout", "2000"}, {"JournalMode", "WAL"}};
  const std::string text = BuildOdbcConnectionString(f);
  // Braces are added where plain text would not read back: around a leading blank, and around ';'
  // or '}', with '}' doubled. The blank inside the database path needs none. The driver is braced
  // even though SQLite3 has no such character.
  EXPECT_EQ(text,
            "DRIVER={SQLite3};Database=/data/\xcd\xa8\xb5\xc0 gw.db;UID={ lead};PWD={p;w}}d};"
            "Timeout=2000;JournalMode=WAL;");
  EXPECT_EQ(ParseOdbcConnectionString(text), f);

  f.data_source = "gateway";
  // rfind from position 0 can match only at the start, so this is a prefix test. Database follows
  // DSN directly, although f.driver is still set.
  EXPECT_EQ(BuildOdbcConnectionString(f).rfind("DSN=gateway;Database=", 0), 0u)
      << "a named data source replaces the driver";
  EXPECT_EQ(BuildOdbcConnectionString({}), "");
}

TEST(OdbcConnectionFieldsTest, MaskHidesEveryPasswordAndKeepsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DSN=x;UID=u;PWD=secret;", "DSN=x;UID=u;PWD=******;"},
      {"DSN=x;pwd=secret", "DSN=x;pwd=******"},
      {"Password={se;cr}}et};Port=1", "Password=******;Port=1"},
      {"PWD=a;x=1;PASSWORD=b", "PWD=******;x=1;PASSWORD=******"},
      {"DSN=x;PWD=;", "DSN=x;PWD=;"},
      {"DSN=x;PWDX=1;", "DSN=x;PWDX=1;"},
      {" PWD = s ;", " PWD =******;"},
      {"", ""},
      // libpq's own password inside pqopt (or its short key D5).
      {"DSN=x;pqopt={sslmode=require password=secret};", "DSN=x;pqopt={sslmode=require password=******};"},
      {"D5={password = 'se cr\\'et' connect_timeout=3};PWD=b",
       "D5={password = ****** connect_timeout=3};PWD=******"},
      {"pqopt=PASSWORD=s;", "pqopt=PASSWORD=******;"},
      {"pqopt={passfile=/x password=a password=b}", "pqopt={passfile=/x password=****** password=******}"},
      {"pqopt={sslmode=disable};ConnSettings=password=x", "pqopt={sslmode=disable};ConnSettings=password=x"},
  };
  for (const auto& [real, shown] : cases) {
    EXPECT_EQ(MaskPasswords(real), shown) << real;
    // Masking must lose nothing that the real text can give back, including braces, blanks and
    // quotes. With PWD=a and PASSWORD=b both masks look alike, so each has to find its own value
    // again.
    EXPECT_EQ(RestoreMaskedPasswords(shown, real), real) << real;
  }
}

TEST(OdbcConnectionFieldsTest, EditingAMaskedTextKeepsOrReplacesThePassword) {
  // The password holds a ';', so it must return with its braces; bare, it would end at "se".
  const std::string real = "DRIVER={PostgreSQL Unicode};Server=db1;UID=u;PWD={se;cret};";
  struct Case {
    std::string edited, expected;
  };
  const std::vector<Case> cases = {
      // The rest edited, the mask untouched: the real password stays.
      {"DRIVER={PostgreSQL Unicode};Server=db2;UID=u;PWD=******;Port=5",
       "DRIVER={PostgreSQL Unicode};Server=db2;UID=u;PWD={se;cret};Port=5"},
      // A password typed over the mask is taken as typed.
      {"DRIVER={PostgreSQL Unicode};Server=db1;UID=u;PWD=new;",
       "DRIVER={PostgreSQL Unicode};Server=db1;UID=u;PWD=new;"},
      {"DRIVER={PostgreSQL Unicode};Server=db1;UID=u;PWD=*****;",
       "DRIVER={PostgreSQL Unicode};Server=db1;UID=u;PWD=*****;"},
      // The password attribute removed: no password.
      {"DRIVER={PostgreSQL Unicode};Server=db1;UID=u;", "DRIVER={PostgreSQL Unicode};Server=db1;UID=u;"},
      // A mask where the real text has no such attribute stays literal.
      {"DSN=x;PASSWORD=******", "DSN=x;PASSWORD=******"},
      // Key case does not matter.
      {"pwd=******", "pwd={se;cret}"},
  };
  // PASSWORD does not pick up the value of PWD although both name a password, whereas pwd does,
  // because only the case differs.
  for (const Case& c : cases) EXPECT_EQ(RestoreMaskedPasswords(c.edited, real), c.expected) << c.edited;
}

}  // namespace
}  // namespace spmorv
