/*
 * Checks the pure text side of the database layer, with no connection: filling markers with
 * literals, the wording each dialect gives a statement, turning named markers into positional
 * ones, and cutting a script into statements. What these share is quoting: a marker or semicolon
 * inside a literal is text and must come through untouched.
 */
#include <gtest/gtest.h>

#include "db/dialect.h"
#include "db/sql_text.h"
#include "db/sqlite_procedures.h"
#include "schema.h"

namespace spmorv {
namespace {

TEST(SqlTextTest, RendersMarkersAsQuoteDoubledLiterals) {
  // The last value is beyond 32 bits, so it shows that Int64 is not narrowed on its way to text.
  std::vector<TDbParam> params = {TDbParam::Int32(17), TDbParam::String("it's ok"),
                                  TDbParam::Null(), TDbParam::Int64(-9000000000)};
  EXPECT_EQ(RenderSqlText("insert into t(a, b, c, d) values(?,?, ?, ?)", params),
            "insert into t(a, b, c, d) values(17,'it''s ok', null, -9000000000)");
  // Markers inside literals and quoted names are text, not markers.
  EXPECT_EQ(RenderSqlText("select '?', \"a?\" from t where x = ?", {TDbParam::String("")}),
            "select '?', \"a?\" from t where x = ''");
  // More markers than parameters: the rest stays.
  EXPECT_EQ(RenderSqlText("values(?, ?)", {TDbParam::Int32(1)}), "values(1, ?)");
}

TEST(SqlTextTest, RendersTheGatewayTextRowAsItsTemplateReads) {
  // A default-constructed dialect is expected to behave as Oracle, hence the to_date calls below.
  TDbDialect oracle;
  std::string sql =
      "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, nummessageformat, "
      "numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) values(?, ?, ?, 32, 1, " +
      oracle.DateTimeFromTextSql("?") + ", " + oracle.DateTimeFromTextSql("?") + ",?,?)";
  // Parameters fill markers strictly from left to right, including those wrapped in to_date. The
  // fourth and fifth values are therefore the start and end times.
  std::vector<TDbParam> params = {
      TDbParam::Int32(5),          TDbParam::Int32(401),
      TDbParam::String("it's"),    TDbParam::String("2024-03-05 00:00:00"),
      TDbParam::String("2024-03-08 23:59:59"), TDbParam::String("106"),
      TDbParam::String("B'1")};
  EXPECT_EQ(RenderSqlText(sql, params),
            "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, "
            "nummessageformat, numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) "
            "values(5, 401, 'it''s', 32, 1, to_date('2024-03-05 00:00:00','yyyy-mm-dd "
            "hh24:mi:ss'), to_date('2024-03-08 23:59:59','yyyy-mm-dd hh24:mi:ss'),'106','B''1')");
}

TEST(DialectTest, OracleSpellsTheStatementsOfThePlatform) {
  TDbDialect oracle = TDbDialect::FromDbmsName("Oracle");
  EXPECT_EQ(oracle.engine(), DbEngine::kOracle);
  EXPECT_EQ(oracle.NextValueSql("seq_smssendarchive_sendserial"),
            "select seq_smssendarchive_sendserial.nextval from dual");
  // The second argument becomes the column's alias, so that a caller can read the value by name.
  EXPECT_EQ(oracle.NextValueSql("tlseq_imt_sms_content", "sms_id"),
            "select tlseq_imt_sms_content.nextval as sms_id from dual");
  // The ordered query must sit in a subquery: Oracle numbers rows before it sorts them, so a
  // rownum condition beside the order by would pick 50 arbitrary rows.
  EXPECT_EQ(oracle.LimitRowsSql("select a from t order by a", 50),
            "select * from (select a from t order by a) where rownum <= 50");
  EXPECT_EQ(oracle.CurrentTimeSql(), "sysdate");
  EXPECT_EQ(oracle.CallSql("pkg_sms_send.ReSend", 3), "{call pkg_sms_send.ReSend(?,?,?)}");
  EXPECT_EQ(TDbDialect::FromDbmsName("postgresql").engine(), DbEngine::kPostgres);
  EXPECT_EQ(TDbDialect::FromDbmsName("SQLite").engine(), DbEngine::kSqlite);
  // An unrecognised name falls back to Oracle instead of failing.
  EXPECT_EQ(TDbDialect::FromDbmsName("Something Else").engine(), DbEngine::kOracle);
}

TEST(NamedMarkersTest, TurnsNamesIntoMarkersOutsideQuotes) {
  // Beside the markers stand three colons that must survive: one in a literal that looks like a
  // marker, one alone in quotes, and the double colon of a cast.
  NamedMarkers m = TranslateNamedMarkers(
      "update t set a = :p_a, b = 'x:p_b', c = :P_C || ':' where d = :p_a and e = x::int");
  EXPECT_EQ(m.sql, "update t set a = ?, b = 'x:p_b', c = ? || ':' where d = ? and e = x::int");
  // There is one entry per marker, in order and with its case kept. The repeated p_a is listed
  // twice, so that position i always names the i-th question mark.
  EXPECT_EQ(m.names, (std::vector<std::string>{"p_a", "P_C", "p_a"}));
}

TEST(ScriptSplitTest, EndsStatementsOnlyOutsideQuotesBodiesAndTriggers) {
  auto statements = sim::SplitSqlScript(
      "-- a comment; with a semicolon\n"
      "create table a (x text default 'a;b');\n"
      "create function f() returns int language sql as $$ select 1; $$;\n"
      "create trigger t before insert on a begin\n  select raise(abort, 'no');\nend;\n"
      "insert into a values ('it''s');");
  // Semicolons in the comment, the default value, the $$ body and the trigger body do not count,
  // which leaves four statements.
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_NE(statements[0].find("'a;b'"), std::string::npos);
  EXPECT_NE(statements[1].find("select 1; $$"), std::string::npos);
  // Splitting at the semicolon after raise(...) would cut this off.
  EXPECT_NE(statements[2].find("end"), std::string::npos);
  EXPECT_NE(statements[3].find("'it''s'"), std::string::npos);
}

}  // namespace
}  // namespace spmorv
