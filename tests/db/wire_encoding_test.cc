// Text on the way to the server and back: every GBK character arrives as
// it was sent, a database that keeps bytes gets them as they are, and one
// odd value never fails more than itself.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/db_error_type.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "platform/text_encoding.h"
#include "schema.h"
#include "support/ascii_database.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

// Runs GBK texts through bound parameters, fetches, a stored procedure and the gateway's uplink
// table, and compares the bytes that come back with those sent. The table of cases feeds the first
// test. The helpers insert, poll and call just as the tests of the other group do, so both groups
// exercise the same paths. Tests on a database that keeps bytes use the extra connection that the
// first fixture opens. The second group runs on PostgreSQL alone and covers refused values,
// replaced characters, error messages, reconnects and borrowed sessions.
struct TextCase {
  const char* name;
  std::string gbk;
  int code_point;  // of the first character, as the server holds it (0: not checked)
  bool user_defined;  // holds characters of the user-defined areas
};

// Whether this build's code page has the user-defined areas (U+E000...),
// as Windows' code page 936 has them.
bool HasUserDefinedAreas() {
  // The probe holds the first character of each of the three areas, so a code page that lacks even
  // one of them gives false. Only the verdict counts; the converted text is dropped.
  std::string utf8;
  return GbkToUtf8Exact("\xAA\xA1\xF8\xA1\xA1\x40", &utf8);
}

std::vector<TextCase> TextCases() {
  // One round adds 1 + 2 + 2 = 5 bytes, so the loop ends after 1000 rounds at exactly 5000 bytes.
  std::string long_text;
  while (long_text.size() < 5000) long_text += "\x80" + Utf8ToGbk("您") + "\xAA\xA1";
  std::string long_plain;
  while (long_plain.size() < 5000) long_plain += "\x80" + Utf8ToGbk("您好");
  // The expected code points follow from the layout: the first area has 6 lead bytes (AA to AF)
  // with 94 trail bytes each, 564 = 0x234 characters, so the second area starts at 0xE000 + 0x234
  // = 0xE234. In the customer name the euro byte and "5'" are separate literals because "\x805"
  // would be read as one hex escape.
  return {
      {"euro", "\x80", 0x20AC, false},
      {"first user-defined area", "\xAA\xA1", 0xE000, true},
      {"second user-defined area", "\xF8\xA1", 0xE234, true},
      {"third user-defined area", "\xA1\x40", 0xE4C6, true},
      {"customer name", Utf8ToGbk("尊敬的王") + "\xAA\xA1" + Utf8ToGbk("先生：") + "\x80" + "5'",
       0x5C0A, true},
      {"ascii", "plain 'text'", 0, false},
      {"euro and Chinese", "\x80" + Utf8ToGbk("您好") + "'", 0x20AC, false},
      // Longer than any bound buffer: read in pieces, which may end inside
      // a character.
      {"long", long_text, 0x20AC, true},
      {"long without user-defined characters", long_plain, 0x20AC, false},
  };
}

// The receive worker's uplink poll.
std::string UplinkPollSql(const TDbDialect& dialect) {
  // The order matters to callers: they take the last text as the one with the highest numseqid,
  // which holds while fewer than 50 rows are stored.
  return dialect.LimitRowsSql(
      "select numseqid,datlastsend,vc2srcmobile,vc2content from tlv_deliver_kestrovan "
      "where numseqid > ? order by numseqid",
      50);
}

void PutUplink(TDbConnection& gateway, int seq, const std::string& text) {
  TDbQuery q(gateway);
  q.SetSql("insert into tlv_deliver_kestrovan (numseqid, vc2srcmobile, vc2content) "
           "values (?, '13900001111', ?)");
  // Parameters are added in the order of the question marks: the sequence number first, then the
  // text.
  q.AddInt32(seq);
  q.AddString(text);
  q.ExecSql();
}

std::vector<std::string> PollUplinkTexts(TDbConnection& gateway) {
  TDbQuery q(gateway);
  q.SetSql(UplinkPollSql(gateway.Dialect()));
  // The poll starts above 0, so rows must be numbered from 1 to be seen. Each call reads from the
  // beginning again and keeps no position.
  q.AddInt32(0);
  q.Open();
  std::vector<std::string> texts;
  for (; !q.Eof(); q.Next()) texts.push_back(q.AsString("vc2content"));
  return texts;
}

void CallDoUp(TDbConnection& platform, const std::string& content) {
  TDbStoredProc doup(platform, "pkg_sms_up.doUp");
  for (const char* name : {"p_orcontent", "p_mobile", "p_content", "p_type", "p_acco", "p_pass",
                           "p_taskcode", "p_dummycode", "p_param", "p_pipe", "p_childpipe",
                           "p_user", "p_halltype"}) {
    // The name is wrapped in a std::string because comparing two char pointers would compare
    // addresses. p_content is added third, which is the position the error test expects in the
    // message.
    doup.AddInputString(name, 4000, std::string(name) == "p_content" ? content : "1");
  }
  doup.Execute();
}

// Adds a gateway connection to a database that keeps bytes: a database of its own on PostgreSQL, a
// second connection to the ordinary gateway elsewhere.
class WireEncodingTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip in the base class only returns from the base's SetUp, so without this check the
    // set-up below would still run for a skipped test.
    if (IsSkipped()) return;
    // SQLite keeps bytes as they come, as an SQL_ASCII database does.
    if (IsPostgres()) {
      ascii_ = std::make_unique<AsciiDatabase>(*server_, sim::StandIn::kGateway);
      ascii_conn_ = std::make_unique<TDbConnection>(ascii_->ConnectionString());
    } else {
      ascii_conn_ = std::make_unique<TDbConnection>(dbs_->gateway());
    }
  }
  void TearDown() override {
    // The connection goes before the database it is open on, and both before the base's own
    // clean-up. After a skip both pointers are null and the resets do nothing.
    ascii_conn_.reset();
    ascii_.reset();
    DatabaseTest::TearDown();
  }

  std::unique_ptr<AsciiDatabase> ascii_;
  std::unique_ptr<TDbConnection> ascii_conn_;
};

TEST_P(WireEncodingTest, EveryCharacterArrivesAsSentThroughBindingFetchAndCalls) {
  TDbQuery insert(*platform_);
  insert.SetPrepared(true);
  insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
  // These two empty strings only create the parameter slots; each round overwrites them by index,
  // so one prepared statement serves texts of very different lengths.
  insert.AddString("");
  insert.AddString("");
  TDbQuery by_value(*platform_);  // the server compares with a bound value
  by_value.SetSql("select c_item, c_value from tsms_parameter where c_value = ?");
  int seq = 0;
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.name);
    // Only PostgreSQL needs the conversion, so other engines run the user-defined cases whatever
    // the code page has.
    if (IsPostgres() && c.user_defined && !HasUserDefinedAreas()) {
      std::cout << "[ NOTE ] " << c.name << ": this build's code page lacks the user-defined areas\n";
      continue;
    }
    const std::string item = std::string("wire ") + c.name;
    insert.SetString(0, item);
    insert.SetString(1, c.gbk);
    ASSERT_NO_THROW(insert.ExecSql());

    // AddString appends, so without clearing, the second round would bring two values for one
    // question mark.
    by_value.ClearParams();
    by_value.AddString(c.gbk);
    by_value.Open();
    ASSERT_FALSE(by_value.Eof());
    EXPECT_EQ(by_value.AsString("c_item"), item);
    EXPECT_TRUE(by_value.AsString("c_value") == c.gbk);  // no dump of 5000 bytes

    // The scalar query below has no condition, so the table must hold nothing but this round's
    // row.
    Exec(*platform_, "delete from tsms_uplink");
    ASSERT_NO_THROW(CallDoUp(*platform_, c.gbk));
    EXPECT_TRUE(Scalar(*platform_, "select c_content from tsms_uplink") == c.gbk);

    // Gateway rows stay from round to round; the rising number is what makes back() this round's
    // text.
    ASSERT_NO_THROW(PutUplink(*gateway_, ++seq, c.gbk));
    EXPECT_TRUE(PollUplinkTexts(*gateway_).back() == c.gbk);

    if (IsPostgres() && c.code_point != 0) {
      // The server holds the character itself, not the bytes.
      TDbQuery cp(*platform_);
      // On a UTF-8 database ascii() gives the code point of the first character: the euro must
      // come out as 0x20AC = 8364, not as its GBK byte 0x80 = 128.
      cp.SetSql("select ascii(c_value) from tsms_parameter where c_item = ?");
      cp.AddString(item);
      cp.Open();
      EXPECT_EQ(cp.AsInt32(0), c.code_point);
    }
  }
}

TEST_P(WireEncodingTest, AGatewayThatKeepsBytesDeliversARowEndingInALoneLeadByteAndTheOthers) {
  // In the third and fourth texts a lead byte stands before a quote, which is no valid trail byte.
  // Treating the two as one character would swallow the quote.
  const std::vector<std::string> texts = {
      Utf8ToGbk("查询 1"), "abc\x81", "\x81'x", "\xC3'", "\x80\xAA\xA1\xF8\xA1\xA1\x40", "last"};
  for (size_t i = 0; i < texts.size(); ++i) PutUplink(*ascii_conn_, static_cast<int>(i) + 1, texts[i]);
  EXPECT_EQ(PollUplinkTexts(*ascii_conn_), texts);
  if (IsPostgres()) {
    // Bytes as they are: the server counts them, not characters.
    EXPECT_EQ(Scalar(*ascii_conn_, "select length(vc2content) from tlv_deliver_kestrovan "
                                   "where numseqid = 5"),
              "7");
  }
}

SPMORV_FOR_EACH_ENGINE(WireEncodingTest);

// What only a server that converts shows.
class PostgresWireTest : public DatabaseTest {};

TEST_P(PostgresWireTest, AValueThatIsNoGbkIsADataErrorOfThatValueAlone) {
  TDbQuery insert(*platform_);
  insert.SetPrepared(true);
  insert.SetSql("insert into tsms_parameter (c_item, c_value) values (?, ?)");
  insert.AddString("bad");
  insert.AddString(Utf8ToGbk("您好") + "\x81");
  try {
    insert.ExecSql();
    FAIL() << "a lone lead byte was taken";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlstate(), "22021");
    // The message counts parameters from 1, so index 1 is "parameter 2". The two Chinese
    // characters fill bytes 0 to 3, which puts the lone lead byte at offset 4.
    EXPECT_NE(std::string(e.what()).find("parameter 2 is no GBK text: the bytes from offset 4"),
              std::string::npos)
        << e.what();
    EXPECT_FALSE(TDBErrorType::IsConnectionLost(e.what()));
  }
  // Only the second value is replaced; c_item is still "bad". The final count of 1 is therefore
  // this row, and a 2 would mean that the refused insert had stored something too.
  insert.SetString(1, "good");
  EXPECT_EQ(insert.ExecSql(), 1);  // the same statement, the same session

  try {
    CallDoUp(*platform_, "\x81");
    FAIL() << "a lone lead byte was taken";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlstate(), "22021");
    EXPECT_NE(std::string(e.what()).find("parameter 3 (p_content)"), std::string::npos) << e.what();
  }
  // Unlike 0x81, the byte 0x80 is a whole character, the euro, so it must pass alone.
  EXPECT_NO_THROW(CallDoUp(*platform_, "\x80"));

  // A statement's own text is held to the same rule.
  try {
    Exec(*platform_, "select '\x81' from dual");
    FAIL() << "a lone lead byte was taken";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlstate(), "22021");
  }
  EXPECT_EQ(Scalar(*platform_, "select count(*) from tsms_parameter where c_item in ('bad')"), "1");
}

TEST_P(PostgresWireTest, ACharacterTheCodePageLacksIsFetchedAsAQuestionMark) {
  // Stored by another client: an emoji, a Thai letter, beside plain rows.
  Exec(*platform_,
       "insert into tsms_parameter (c_item, c_value) values ('q1', 'plain'), "
       "('q2', 'x' || chr(128512) || 'y'), ('q3', chr(3585) || chr(8364)), "
       "('q4', repeat(chr(8364), 3000) || chr(128512)), ('q5', chr(24744) || chr(22909))");
  TDbQuery q(*platform_);
  q.SetSql("select c_value from tsms_parameter where c_item like 'q%' order by c_item");
  q.Open();
  std::vector<std::string> values;
  for (; !q.Eof(); q.Next()) values.push_back(q.AsString(0));
  std::string long_value;
  for (int i = 0; i < 3000; ++i) long_value += "\x80";
  // Each missing character becomes exactly one question mark, although the emoji takes four bytes
  // in UTF-8. The euro (8364) comes back as 0x80, and the fourth value is 3001 bytes long, with
  // its replacement at the very end.
  const std::vector<std::string> expected = {"plain", "x?y", "?\x80", long_value + "?",
                                             Utf8ToGbk("您好")};
  EXPECT_EQ(values, expected);
}

TEST_P(PostgresWireTest, TheServersMessagesAreInGbk) {
  TDbQuery q(*platform_);
  q.SetSql("select cast(? as integer) from dual");
  q.AddString(Utf8ToGbk("您好"));
  try {
    q.Open();
    FAIL() << "text was taken as a number";
  } catch (const DbError& e) {
    // The server quotes the refused value in its error, so finding the GBK bytes there shows that
    // the message was converted as well.
    EXPECT_NE(std::string(e.what()).find(Utf8ToGbk("您好")), std::string::npos) << e.what();
  }
}

TEST_P(PostgresWireTest, EverySessionSpeaksWhatItsDatabaseNeedsAfterAReconnectToo) {
  AsciiDatabase ascii(*server_, sim::StandIn::kGateway);
  // A connection string asking for GBK of its own is overruled: the layer
  // converts, the session must speak UTF-8.
  TDbConnection converting(dbs_->platform() + "ConnSettings=set client_encoding to 'GBK';");
  TDbConnection keeping(ascii.ConnectionString());
  converting.Open();
  keeping.Open();
  EXPECT_EQ(converting.WireText(), TWireText::kUtf8);
  EXPECT_EQ(keeping.WireText(), TWireText::kBytes);
  PutUplink(keeping, 1, "ab\x81");

  // The first round ends by killing and reopening both sessions, so the second round repeats the
  // same checks on new ones.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first session" : "after the sessions were ended");
    TDbQuery q(converting);
    q.SetSql("select ? as v from dual");
    q.AddString("\x80" + Utf8ToGbk("您"));
    q.Open();
    EXPECT_EQ(q.AsString(0), "\x80" + Utf8ToGbk("您"));
    EXPECT_EQ(Scalar(converting, "select current_setting('client_encoding')"), "UTF8");
    EXPECT_EQ(PollUplinkTexts(keeping), std::vector<std::string>{"ab\x81"});

    TerminateBackend(*server_, BackendPid(converting));
    TerminateBackend(*server_, BackendPid(keeping));
    for (TDbConnection* conn : {&converting, &keeping}) {
      try {
        // The first statement after the kill must fail as a lost connection; a silent reconnect
        // inside the statement would fail the test.
        Scalar(*conn, "select 1 from dual");
        ADD_FAILURE() << "the ended session still answered";
      } catch (const DbError& e) {
        EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
      }
      conn->Close();  // as the recovery does
      conn->Open();
    }
  }
}

TEST_P(PostgresWireTest, ABorrowedSessionKeepsItsOwnersEncoding) {
  TDbConnection owner(dbs_->platform());
  owner.Open();
  owner.ExecDirect("set client_encoding to 'GBK'");
  // The owner is declared first and so outlives the borrowed connection, which works on its
  // handle.
  std::unique_ptr<TDbConnection> borrowed = TDbConnection::Borrow(owner.Handle());
  // The server already sends GBK in this session, so the bytes must pass unchanged; the same
  // character is expected again below, when the session speaks UTF-8 and the layer converts.
  EXPECT_EQ(borrowed->WireText(), TWireText::kBytes);
  EXPECT_EQ(Scalar(*borrowed, "select 'x' || chr(24744) from dual"), "x" + Utf8ToGbk("您"));

  owner.ExecDirect("set client_encoding to 'UTF8'");
  // The test borrows anew after the encoding has changed, so the new object meets the session as
  // it now is.
  borrowed = TDbConnection::Borrow(owner.Handle());
  EXPECT_EQ(borrowed->WireText(), TWireText::kUtf8);
  EXPECT_EQ(Scalar(*borrowed, "select 'x' || chr(24744) from dual"), "x" + Utf8ToGbk("您"));
}

// PostgreSQL is the only engine listed, which is why the tests of this group never ask which
// engine they run on.
INSTANTIATE_TEST_SUITE_P(Engines, PostgresWireTest, ::testing::Values(Engine::kPostgres),
                         EngineName);

}  // namespace
}  // namespace spmorv::test
