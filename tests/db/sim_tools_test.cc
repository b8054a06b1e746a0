// The seeding tool and the gateway simulator, as libraries on every engine
// and as the command-line tools.
#include <gtest/gtest.h>

#include <cstdio>

#include "connection_strings.h"
#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "gateway_sim.h"
#include "platform/text_encoding.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

const LocalDateTime kNow{2024, 3, 5, 9, 30, 0, 0};

using SimToolsTest = DatabaseTest;

TEST_P(SimToolsTest, TheExampleSeedFillsBothDatabases) {
  sim::SeedFile seed = sim::ParseSeedFile(
      ReadFileOrEmpty(SPMORV_SOURCE_DIR "/sim/seed/example.seed"), kNow);
  // The total covers both databases, since one seed file holds rows for the platform and the
  // gateway. The command-line test below expects the same 15, so adding a row to the example means
  // changing both.
  EXPECT_EQ(sim::LoadSeed(seed, *platform_, *gateway_), 15);
  EXPECT_EQ(Scalar(*platform_, "select count(1) from tsms_sendwait where c_state = '0'"), "5");
  EXPECT_EQ(Scalar(*platform_, "select c_content from tsms_sendwait where l_serialno = 1"),
            Utf8ToGbk("您好，您的委托已成交。"));
  EXPECT_EQ(Scalar(*platform_, "select c_limmitdateend from tsms_sendwait where l_serialno = 2"),
            "2024-03-07");
  EXPECT_EQ(Scalar(*platform_, "select c_value from tsms_parameter where c_item = 'SmsSignLen'"),
            "8");
  EXPECT_EQ(Scalar(*platform_, "select count(1) from tsms_hall_actionstate"), "1");
  EXPECT_EQ(Scalar(*gateway_, "select vc2content from tlv_deliver_kestrovan"), "CX 123456");
}

TEST_P(SimToolsTest, ARefusedRowNamesItsPlaceAndKeepsNothingOfItsTable) {
  // Both rows are well formed and share l_smsid 1, so parsing succeeds and only the database can
  // refuse the second.
  sim::SeedFile seed = sim::ParseSeedFile(
      "[tsms_task]\nl_smsid | c_taskcode\n1 | A\n1 | B\n", kNow);
  try {
    sim::LoadSeed(seed, *platform_, *gateway_);
    FAIL() << "a duplicate key was accepted";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("seed table tsms_task (line 1), row 2"),
              std::string::npos)
        << e.what();
  }
  // Row 1 was valid by itself, yet it must be gone too: a table is loaded whole or not at all.
  EXPECT_EQ(Scalar(*platform_, "select count(1) from tsms_task"), "0");
  // The syntax is valid but the table is a PostgreSQL system catalog, not one of the seedable
  // ones. SeedError rather than DbError is expected on every engine.
  EXPECT_THROW(sim::LoadSeed(sim::ParseSeedFile("[pg_authid]\nrolname\nx\n", kNow), *platform_,
                             *gateway_),
               sim::SeedError);
}

TEST_P(SimToolsTest, TheGatewaySendsWaitingRowsAndDeliversUplinks) {
  // A message needs a content row and a recipient row joined by numcontentid. Neither insert sets
  // numstate, so the column default has to mean waiting.
  for (int id = 1; id <= 3; ++id) {
    Exec(*gateway_, "insert into tl_imt_sms_content (numcontentid) values (" +
                        std::to_string(id) + ")");
    Exec(*gateway_, "insert into tl_imt_sendlist (numcontentid, vc2mobile) values (" +
                        std::to_string(id) + ", '1380000000" + std::to_string(id) + "')");
  }
  sim::GatewaySimulator gateway(*gateway_);
  // The argument caps one pass and the result is the number sent. Three waiting messages therefore
  // give 2, then 1, then 0.
  EXPECT_EQ(gateway.SendWaiting(2), 2);
  EXPECT_EQ(Scalar(*gateway_, "select count(1) from tl_imt_sms_content where numstate = 0"), "1");
  EXPECT_EQ(Scalar(*gateway_, "select count(1) from tl_imt_sendlist where numstate = 1 and "
                              "datsend is not null"),
            "2");
  EXPECT_EQ(gateway.SendWaiting(10), 1);
  EXPECT_EQ(gateway.SendWaiting(10), 0);

  gateway.PutUplink("13800000001", Utf8ToGbk("查询 123456"));
  gateway.PutUplink("13800000002", "CX");
  EXPECT_EQ(Scalar(*gateway_, "select vc2content from tlv_deliver_kestrovan where numseqid = 1"),
            Utf8ToGbk("查询 123456"));
  // Uplinks are numbered from 1 in the order they were put, which a reader polling by numseqid
  // depends on.
  EXPECT_EQ(Scalar(*gateway_, "select max(numseqid) from tlv_deliver_kestrovan"), "2");
}

SPMORV_FOR_EACH_ENGINE(SimToolsTest);

// Runs a command; its exit status and standard output.
std::pair<int, std::string> RunTool(const std::string& command) {
  // Standard error is merged into the pipe because the callers look for error messages in the
  // output.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // No exit status is negative, so -1 cannot be mistaken for one.
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  // pclose waits for the child and returns a wait status, not an exit code. A tool killed by a
  // signal has no exit code and is reported as -1.
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SimToolsCommandLineTest, BothToolsExplainThemselvesAndWorkOnSqlite) {
  for (const char* tool : {MORVSEED_PATH, MORVSIM_PATH}) {
    auto [status, output] = RunTool(std::string(tool) + " --help");
    EXPECT_EQ(status, 0) << tool;
    EXPECT_EQ(output.rfind("usage: ", 0), 0u) << output;
    auto [bad_status, bad_output] = RunTool(std::string(tool) + " --no-such-option");
    EXPECT_EQ(bad_status, 1) << tool;
    EXPECT_NE(bad_output.find("unknown option --no-such-option"), std::string::npos) << bad_output;
  }
  TempDir dir;
  // The tools started below inherit this variable, so it must be set before they run. The final 0
  // keeps a value the environment already has.
  setenv("ODBCSYSINI", SPMORV_SOURCE_DIR "/sim/odbc", 0);
  // This run has to come first: it creates the gateway.db that the simulator opens further down.
  auto [seed_status, seed_output] =
      RunTool(std::string(MORVSEED_PATH) + " --sqlite-dir " + dir.path() +
              " --create " SPMORV_SOURCE_DIR "/sim/seed/example.seed");
  EXPECT_EQ(seed_status, 0) << seed_output;
  EXPECT_NE(seed_output.find("15 rows"), std::string::npos) << seed_output;
  auto [missing_status, missing_output] =
      RunTool(std::string(MORVSEED_PATH) + " --sqlite-dir " + dir.File("no-such-folder") + " --create");
  EXPECT_EQ(missing_status, 1);
  EXPECT_NE(missing_output.find("--sqlite-dir: no such folder: " + dir.File("no-such-folder")),
            std::string::npos) << missing_output;

  // The last text holds characters of two user-defined areas (AA A1, F8 A1).
  WriteFileOrDie(dir.File("uplinks.txt"),
                 "# sender|text\n13800000001|查询 1\n13800000002|CX\n13800000003|HQ\uE000\uE234\n");
  // RunTool returns only when the tool exits, hence --once.
  auto [sim_status, sim_output] =
      RunTool(std::string(MORVSIM_PATH) + " --sqlite " + dir.File("gateway.db") +
              " --once --uplinks " + dir.File("uplinks.txt"));
  EXPECT_EQ(sim_status, 0) << sim_output;
  EXPECT_NE(sim_output.find("delivered 3 uplinks"), std::string::npos) << sim_output;
  {
    // The block closes the query and then the connection before the next tool starts.
    TDbConnection gateway(sim::SqliteConnectionString(dir.File("gateway.db")));
    gateway.Open();
    TDbQuery q(gateway);
    q.SetSql("select vc2content from tlv_deliver_kestrovan where vc2srcmobile = '13800000003'");
    q.Open();
    ASSERT_FALSE(q.Eof());
    // The first area has 6 lead bytes, AA to AF, with 94 characters each: 564, or 0x234. U+E000 is
    // thus its first character and U+E234 the first of the second area, at F8 A1.
    EXPECT_EQ(q.AsString(0), "HQ\xaa\xa1\xf8\xa1");
  }

  // The single quotes keep the shell from ending the command at the semicolon.
  auto [fail_status, fail_output] =
      RunTool(std::string(MORVSIM_PATH) + " --gateway 'DSN=morv_no_such_source;'");
  EXPECT_EQ(fail_status, 1);
  EXPECT_NE(fail_output.find("Data source name not found"), std::string::npos) << fail_output;
}

}  // namespace
}  // namespace spmorv::test
