// The database layer on every engine of the stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/db_error_type.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "platform/text_encoding.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

using DbLayerTest = DatabaseTest;

TEST_P(DbLayerTest, KnowsItsEngineAndAnswersTheTestStatement) {
  EXPECT_EQ(platform_->Dialect().engine(), IsPostgres() ? DbEngine::kPostgres : DbEngine::kSqlite);
  EXPECT_EQ(Scalar(*platform_, "select 1 from dual"), "1");
  EXPECT_EQ(Scalar(*gateway_, "select 1 from dual"), "1");
}

TEST_P(DbLayerTest, ChineseTextSurvivesEveryRoadUnchanged) {
  // GBK text, with a quote and a colon that must stay plain characters.
  const std::string text = Utf8ToGbk("您好，客户's 委托：已成交【测试】");
  TDbQuery insert(*platform_);
  insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
  insert.AddString("GbkText");
  insert.AddString(text);
  EXPECT_EQ(insert.ExecSql(), 1);

  TDbQuery read(*platform_);
  read.SetSql("select c_value from tsms_parameter where c_item = ?");
  read.AddString("GbkText");
  read.Open();
  ASSERT_FALSE(read.Eof());
  EXPECT_EQ(read.AsString("C_VALUE"), text);  // field names ignore case

  TDbStoredProc doup(*platform_, "pkg_sms_up.doUp");
  const char* names[] = {"p_orcontent", "p_mobile", "p_content", "p_type", "p_acco",
                         "p_pass", "p_taskcode", "p_dummycode", "p_param", "p_pipe",
                         "p_childpipe", "p_user", "p_halltype"};
  for (const char* name : names) {
    bool long_text = std::string(name) == "p_param" || std::string(name) == "p_orcontent";
    doup.AddInputString(name, 4000, long_text ? text : "1");
  }
  doup.Execute();
  EXPECT_EQ(Scalar(*platform_, "select c_param from tsms_uplink"), text);
  if (IsPostgres()) {
    // The server holds proper characters, not the bytes.
    EXPECT_EQ(Scalar(*platform_, "select length(c_value) from tsms_parameter "
                                 "where c_item = 'GbkText'"),
              "18");
  }
}

TEST_P(DbLayerTest, ReadsNullsIntegersAndRejectsWhatIsNotThere) {
  TDbQuery q(*platform_);
  q.SetSql("select 42 as n, null as z, 'abc' as t from dual");
  q.Open();
  EXPECT_EQ(q.AsInt32("n"), 42);
  EXPECT_EQ(q.AsInt64("N"), 42);
  EXPECT_TRUE(q.IsNull("z"));
  EXPECT_EQ(q.AsString("z"), "");
  EXPECT_THROW(q.AsInt32("t"), DbError);
  EXPECT_THROW(q.AsString("nosuch"), DbError);
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_THROW(q.AsString("n"), DbError);
}

TEST_P(DbLayerTest, MissingObjectsAreClearErrorsAndNeverLostConnections) {
  TDbQuery q(*platform_);
  q.SetSql("select c_value from tsms_nosuch");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("tsms_nosuch"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("SQLSTATE " + e.sqlstate()), std::string::npos);
    EXPECT_FALSE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  EXPECT_FALSE(q.Active());

  TDbStoredProc proc(*platform_, "pkg_sms_nosuch.doUp");
  try {
    proc.Execute();
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("pkg_sms_nosuch"), std::string::npos) << e.what();
    EXPECT_FALSE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  // The connection still works.
  EXPECT_EQ(Scalar(*platform_, "select 1 from dual"), "1");
}

TEST_P(DbLayerTest, SequencesGiveNewNumbersThroughTheDialect) {
  for (TDbConnection* conn : {platform_.get(), gateway_.get()}) {
    const char* sequence = conn == platform_.get() ? "seq_smssendarchive_sendserial"
                                                   : "tlseq_imt_sms_content";
    TDbQuery q(*conn);
    q.SetSql(conn->Dialect().NextValueSql(sequence, "sms_id"));
    q.SetPrepared(true);
    q.Open();
    int64_t first = q.AsInt64("sms_id");
    q.Open();
    EXPECT_EQ(q.AsInt64("sms_id"), first + 1);
    q.SetSql(conn->Dialect().NextValueSql(sequence));
    q.Open();
    EXPECT_EQ(q.AsInt64(0), first + 2);
  }
}

TEST_P(DbLayerTest, PreparedStatementsSurviveAReconnect) {
  TDbQuery q(*platform_);
  q.SetSql("select c_value from tsms_parameter where c_item = ?");
  q.SetPrepared(true);
  q.AddString("ReSendLimit");
  q.Open();
  EXPECT_EQ(q.AsString("c_value"), "3");
  platform_->Close();
  platform_->Open();
  q.Open();  // prepared anew in the new session
  EXPECT_EQ(q.AsString("c_value"), "3");
  platform_->Close();
  q.Open();  // a closed connection is opened on the way
  EXPECT_EQ(q.AsString("c_value"), "3");
  EXPECT_TRUE(platform_->IsOpen());

  TDbStoredProc proc(*platform_, "pkg_sms_send.GetPublishedDate");
  proc.SetPrepared(true);
  proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
  for (int session = 0; session < 3; ++session) {
    proc.Execute();
    EXPECT_EQ(proc.ParamAsString("p_publishedDate"), "20120628") << session;
    platform_->Close();
    if (session == 1) platform_->Open();
  }
}

// A call run without reading its rows still gives its outputs and leaves no
// rows behind; the same kept call read in full afterwards gives both.
TEST_P(DbLayerTest, ACallRunWithoutItsRowsStillGivesItsOutputs) {
  for (bool prepared : {true, false}) {
    TDbStoredProc proc(*platform_, "pkg_sms_send.GetPublishedDate");
    proc.SetPrepared(prepared);
    proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
    for (bool read_rows : {false, true, false}) {
      if (read_rows) {
        proc.Execute();
      } else {
        proc.ExecuteWithoutRows();
        EXPECT_TRUE(proc.Eof());
        EXPECT_EQ(proc.Rows().FieldCount(), 0);
      }
      EXPECT_EQ(proc.ParamAsString("p_publishedDate"), "20120628")
          << "prepared " << prepared << " rows read " << read_rows;
    }
  }
  EXPECT_EQ(Scalar(*platform_, "select 1 from dual"), "1");
}

// A kept statement binds once and afterwards only copies values into its
// buffers: every run must carry its own values, whatever the last one left.
TEST_P(DbLayerTest, KeptStatementsCarryEachRunsOwnValues) {
  const std::string gbk = Utf8ToGbk("委托已成交，请查收");
  const std::string long_text(300, 'x');
  struct Case {
    const char* item;
    std::optional<std::string> value;  // nullopt: null
  };
  const Case cases[] = {{"k1", "ab"},  {"k2", long_text}, {"k3", std::nullopt},
                        {"k4", ""},    {"k5", gbk},       {"k6", "c"}};
  for (bool prepared : {true, false}) {
    Exec(*platform_, "delete from tsms_parameter where c_item like 'k%'");
    TDbQuery insert(*platform_);
    insert.SetPrepared(prepared);
    for (const Case& c : cases) {
      insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
      insert.AddString(c.item);
      insert.AddParam(c.value ? TDbParam::String(*c.value) : TDbParam::Null());
      ASSERT_EQ(insert.ExecSql(), 1);
    }
    TDbQuery read(*platform_);
    read.SetPrepared(prepared);
    for (const Case& c : cases) {
      // Another statement with other markers on the same query each time.
      read.SetSql("select c_value, ? as echo from tsms_parameter where c_item = ?");
      read.AddInt32(7);
      read.AddString(c.item);
      read.Open();
      ASSERT_EQ(read.Rows().RecordCount(), 1) << c.item;
      EXPECT_EQ(read.IsNull("c_value"), !c.value.has_value()) << c.item;
      EXPECT_EQ(read.AsString("c_value"), c.value.value_or("")) << c.item << " prepared " << prepared;
      EXPECT_EQ(read.AsInt32("echo"), 7);
      read.SetSql("select count(1) from tsms_parameter where c_item like ?");
      read.AddString("k%");
      read.Open();
      EXPECT_EQ(read.AsInt32(0), 6);
    }
  }
}

// One kept text run with its rows read and with them left unread, in any
// order: every read gets its own run's rows, every count its own run's.
TEST_P(DbLayerTest, AKeptTextRunWithAndWithoutReadingGivesEachRunsOwnResult) {
  for (bool prepared : {true, false}) {
    Exec(*platform_, "delete from tsms_parameter where c_item like 's%'");
    Exec(*platform_, "insert into tsms_parameter (c_item, c_value) values ('s1', 'v1')");
    Exec(*platform_, "insert into tsms_parameter (c_item, c_value) values ('s2', 'v2')");
    TDbQuery select(*platform_);
    select.SetPrepared(prepared);
    select.SetSql("select c_value from tsms_parameter where c_item = ?");
    select.AddString("");
    const struct {
      const char* item;
      bool read;
      const char* value;  // null: no row
    } runs[] = {{"s1", true, "v1"},    {"s2", false, nullptr}, {"s2", true, "v2"},
                {"s1", false, nullptr}, {"s1", false, nullptr}, {"zz", true, nullptr},
                {"s1", true, "v1"}};
    for (const auto& run : runs) {
      select.SetString(0, run.item);
      if (!run.read) {
        select.ExecSql();
        continue;
      }
      select.Open();
      ASSERT_EQ(select.Rows().RecordCount(), run.value != nullptr ? 1 : 0)
          << run.item << " prepared " << prepared;
      if (run.value != nullptr) {
        EXPECT_EQ(select.AsString(0), run.value);
      }
    }
    TDbQuery update(*platform_);
    update.SetPrepared(prepared);
    update.SetSql("update tsms_parameter set c_value = ? where c_item like ?");
    update.AddString("w");
    update.AddString("");
    for (const auto& [pattern, changed] :
         {std::pair{"s%", 2}, std::pair{"none%", 0}, std::pair{"s2", 1}}) {
      update.SetString(1, pattern);
      const int64_t count = update.ExecSql();
      EXPECT_EQ(count, changed) << pattern << " prepared " << prepared;
    }
  }
}

// A call whose parameter list is kept and only its values replaced sends
// each call's own values, prepared or not.
TEST_P(DbLayerTest, AStoredCallMadeAgainSendsEachCallsReplacedValues) {
  const char* names[] = {"p_orcontent", "p_mobile", "p_content", "p_type", "p_acco",
                         "p_pass", "p_taskcode", "p_dummycode", "p_param", "p_pipe",
                         "p_childpipe", "p_user", "p_halltype"};
  constexpr size_t kParam = 8;
  const std::string values[] = {"ab", std::string(3000, 'y'), Utf8ToGbk("委托已成交，请查收"), "c"};
  for (bool prepared : {true, false}) {
    TDbStoredProc doup(*platform_, "pkg_sms_up.doUp");
    doup.SetPrepared(prepared);
    for (const char* name : names) doup.AddInputString(name, 4000, "1");
    for (const std::string& value : values) {
      Exec(*platform_, "delete from tsms_uplink");
      doup.SetInputString(kParam, value);
      doup.Execute();
      EXPECT_EQ(Scalar(*platform_, "select c_param from tsms_uplink"), value)
          << "prepared " << prepared;
    }
    EXPECT_EQ(doup.ParamAsString("p_param"), values[3]);
    EXPECT_EQ(doup.ParamAsString("p_mobile"), "1");
    // Only an input of the parameter's own type takes a value.
    EXPECT_THROW(doup.SetInputInt32(kParam, 1), DbError);
    EXPECT_THROW(doup.SetInputString(std::size(names), "x"), DbError);
  }
}

// A query whose parameter list is kept and only its values replaced sends
// each run's own values, prepared or not, long ones after short ones, and
// whole when they are longer than the value's declared size.
TEST_P(DbLayerTest, AQueryRunAgainSendsEachRunsReplacedValues) {
  const std::string values[] = {"ab", std::string(3000, 'y'), Utf8ToGbk("委托已成交，请查收"), ""};
  for (const auto& [prepared, declared] : {std::pair{true, 0}, std::pair{false, 0},
                                           std::pair{true, 10}, std::pair{false, 10}}) {
    Exec(*platform_, "delete from tsms_parameter where c_item like 'r%'");
    TDbQuery insert(*platform_);
    insert.SetPrepared(prepared);
    insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
    insert.AddString("");
    insert.AddParam(TDbParam::String("", declared));
    for (size_t i = 0; i < std::size(values); ++i) {
      insert.SetString(0, "r" + std::to_string(i));
      insert.SetString(1, values[i]);
      ASSERT_EQ(insert.ExecSql(), 1);
    }
    for (size_t i = 0; i < std::size(values); ++i) {
      EXPECT_EQ(Scalar(*platform_, "select c_value from tsms_parameter where c_item = 'r" +
                                       std::to_string(i) + "'"),
                values[i])
          << "prepared " << prepared;
    }
    // Only an input of the parameter's own type takes a value.
    EXPECT_THROW(insert.SetInt32(0, 1), DbError);
    EXPECT_THROW(insert.SetString(2, "x"), DbError);
  }
}

// Rows are fetched into buffers of a fixed width: fields longer than that,
// short ones, empty ones and nulls must come back whole and in their
// place, row after row, when the statement runs again and when its text
// changes to one with other columns.
TEST_P(DbLayerTest, FieldsOfEveryLengthComeBackWholeInEveryRow) {
  const std::string gbk = Utf8ToGbk("委托已成交，请查收。");
  std::string long_gbk;
  while (long_gbk.size() < 6000) long_gbk += gbk;  // 3000 characters
  struct Case {
    std::string item;
    std::optional<std::string> value;  // nullopt: null
  };
  std::vector<Case> cases = {{"zz1", long_gbk},         {"zz2", "short"},   {"zz3", std::nullopt},
                             {"zz4", std::string(3000, 'y')}, {"zz5", ""}, {"zz6", long_gbk + "z"}};
  // Enough rows for several fetches, with long and null fields in the later ones.
  for (int i = 10; i < 80; ++i) {
    const std::string item = "zzf" + std::to_string(i);
    cases.push_back({item, i % 23 == 0 ? std::optional<std::string>(long_gbk + item)
                                            : i % 17 == 0 ? std::nullopt
                                                          : std::optional<std::string>(item)});
  }
  TDbQuery insert(*platform_);
  for (const Case& c : cases) {
    insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
    insert.AddString(c.item);
    insert.AddParam(c.value ? TDbParam::String(*c.value) : TDbParam::Null());
    insert.ExecSql();
  }
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.item < b.item; });
  for (bool prepared : {true, false}) {
    TDbQuery read(*platform_);
    read.SetPrepared(prepared);
    for (int run = 0; run < 2; ++run) {
      read.SetSql("select c_item, c_value, c_item as again from tsms_parameter "
                  "where c_item like 'zz%' order by c_item");
      read.Open();
      ASSERT_EQ(read.Rows().RecordCount(), static_cast<int>(cases.size()));
      for (const Case& c : cases) {
        ASSERT_FALSE(read.Eof());
        EXPECT_EQ(read.AsString("c_item"), c.item);
        EXPECT_EQ(read.IsNull("c_value"), !c.value.has_value()) << c.item;
        EXPECT_EQ(read.AsString("c_value"), c.value.value_or("")) << c.item << " prepared " << prepared;
        EXPECT_EQ(read.AsString("again"), c.item);
        read.Next();
      }
      // Run without reading its rows, the statement leaves no open cursor.
      read.SetSql("select count(1) as n from tsms_parameter where c_item like ?");
      read.AddString("zz%");
      read.ExecSql();
      read.Open();
      EXPECT_EQ(read.Rows().FieldNames(), std::vector<std::string>{"n"});
      EXPECT_EQ(read.AsInt32("n"), static_cast<int>(cases.size()));
    }
  }
}

// After a failed run the next starts afresh: a prepared statement whose
// table was dropped and made again runs on the new table, and a prepared
// call of a procedure that is gone fails instead of running the old one.
TEST_P(DbLayerTest, AKeptStatementFollowsTheObjectsItNames) {
  Exec(*platform_, "create table t_kept (n integer)");
  TDbQuery insert(*platform_);
  insert.SetPrepared(true);
  insert.SetSql("insert into t_kept (n) values (?)");
  insert.AddInt32(1);
  insert.ExecSql();
  Exec(*platform_, "drop table t_kept");
  insert.ClearParams();
  insert.AddInt32(2);
  EXPECT_THROW(insert.ExecSql(), DbError);
  Exec(*platform_, "create table t_kept (n integer, m integer default 5)");
  insert.ExecSql();
  EXPECT_EQ(Scalar(*platform_, "select count(1) from t_kept where n = 2 and m = 5"), "1");

  TDbStoredProc proc(*platform_, "pkg_sms_send.GetPublishedDate");
  proc.SetPrepared(true);
  for (const char* date : {"20110929", "20260101"}) {
    Exec(*platform_, "update tsms_packageinfo set c_publisheddate = '" + std::string(date) +
                         "' where c_package = 'pkg_sms_send'");
    proc.ClearParameters();
    proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
    proc.Execute();
    EXPECT_EQ(proc.ParamAsString("p_publishedDate"), date);
  }
  Exec(*platform_, IsPostgres() ? "drop function pkg_sms_send.getpublisheddate"
                                : "delete from morv_procedure "
                                  "where proc_name = 'pkg_sms_send.getpublisheddate'");
  EXPECT_THROW(proc.Execute(), DbError);
  EXPECT_EQ(Scalar(*platform_, "select 1 from dual"), "1");
}

TEST_P(DbLayerTest, OutputParametersComeBackByName) {
  struct Case {
    const char* package;
    const char* date;
  };
  for (const Case& c : {Case{"pkg_sms_send", "20110929"}, Case{"pkg_sms_up", "20110928"},
                        Case{"pkg_sms_up_base", "20120101"}}) {
    const std::string package = c.package;
    Exec(*platform_, "update tsms_packageinfo set c_publisheddate = '" + std::string(c.date) +
                         "' where c_package = '" + package + "'");
    TDbStoredProc proc(*platform_, package + ".GetPublishedDate");
    proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
    proc.Execute();
    EXPECT_EQ(proc.ParamAsString("p_publishedDate"), c.date) << package;
    EXPECT_THROW(proc.ParamAsString("p_other"), DbError);
  }
}

TEST_P(DbLayerTest, DialectStatementsRunOnTheEngine) {
  const TDbDialect& d = gateway_->Dialect();
  TDbQuery insert(*gateway_);
  insert.SetSql(
      "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, nummessageformat, "
      "numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) values(?, ?, ?, 32, 1, " +
      d.DateTimeFromTextSql("?") + ", " + d.DateTimeFromTextSql("?") + ",?,?)");
  for (int id : {1, 2, 3}) {
    insert.ClearParams();
    insert.AddInt32(id);
    insert.AddInt32(401);
    insert.AddString("it's ok");
    insert.AddString("2024-03-05 00:00:00");
    insert.AddString("2024-03-08 23:59:59");
    insert.AddString("1065");
    insert.AddString("B'01");
    insert.ExecSql();
  }
  EXPECT_EQ(Scalar(*gateway_, "select vc2content from tl_imt_sms_content where numcontentid = 2"),
            "it's ok");
  EXPECT_EQ(Scalar(*gateway_, "select vc2branchcode from tl_imt_sms_content where numcontentid = 2"),
            "B'01");
  EXPECT_EQ(Scalar(*gateway_, "select datend from tl_imt_sms_content where numcontentid = 3"),
            "2024-03-08 23:59:59");
  EXPECT_EQ(Scalar(*gateway_, "select count(1) from tl_imt_sms_content where numstate = 0"), "3");

  TDbQuery limited(*gateway_);
  limited.SetSql(d.LimitRowsSql(
      "select numcontentid from tl_imt_sms_content where numcontentid > 1 order by numcontentid",
      1));
  limited.Open();
  EXPECT_EQ(limited.Rows().RecordCount(), 1);
  EXPECT_EQ(limited.AsInt32("numcontentid"), 2);

  // The database's clock against a time long past and one far ahead.
  EXPECT_EQ(Scalar(*platform_, "select count(1) from dual where " + d.CurrentTimeSql() +
                                   " > " + d.DateTimeFromTextSql("'2000-01-01 00:00:00'") +
                                   " and " + d.CurrentTimeSql() + " < " +
                                   d.DateTimeFromTextSql("'2999-01-01 00:00:00'")),
            "1");
}

SPMORV_FOR_EACH_ENGINE(DbLayerTest);

}  // namespace
}  // namespace spmorv::test
