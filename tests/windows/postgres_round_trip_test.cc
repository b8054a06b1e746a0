// SPMORV.dll on PostgreSQL through the 32-bit psqlODBC driver: a waiting
// message and an uplink holding the euro sign and a character of each
// user-defined area, which the server's own GBK table lacks, go through the
// exports and arrive as they were sent, the servers holding the characters
// themselves. The server is named by MORV_PG_HOST, MORV_PG_PORT and
// MORV_PG_USER; without them the case skips, unless MORV_PG_REQUIRED=1.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SPMORV/plugin_on_stand_ins.h"

namespace spmorv {
namespace {

using test::Eventually;

class WinPostgresRoundTripTest : public test::PluginOnStandIns {
 protected:
  void SetUp() override {
    const char* host = std::getenv("MORV_PG_HOST");
    const char* port = std::getenv("MORV_PG_PORT");
    const char* user = std::getenv("MORV_PG_USER");
    const char* required = std::getenv("MORV_PG_REQUIRED");
    if (host == nullptr || port == nullptr || *host == '\0' || *port == '\0') {
      ASSERT_FALSE(required != nullptr && std::string(required) == "1")
          << "no PostgreSQL server given: set MORV_PG_HOST and MORV_PG_PORT";
      GTEST_SKIP();
    }
    host_ = host;
    port_ = std::atoi(port);
    user_ = user != nullptr && *user != '\0' ? user : "postgres";
    PluginOnStandIns::SetUp();
  }

  // A platform and a gateway database of this process's own on the server.
  void MakeDatabases() override {
    TDbConnection admin(Database("postgres"));
    const std::string stem = "morv_w" + std::to_string(::GetCurrentProcessId());
    for (const char* which : {"_p", "_g"}) {
      const std::string name = stem + which;
      admin.ExecDirect("drop database if exists " + name + " with (force)");
      admin.ExecDirect("create database " + name);
      made_.push_back(name);
    }
    platform_cs_ = Database(made_[0]);
    gateway_cs_ = Database(made_[1]);
  }

  void Configure(TSPMORVItem* channel, kit::HostOptions*) override { channel->PipeName = "pg"; }

  void TearDown() override {
    PluginOnStandIns::TearDown();
    if (made_.empty()) return;
    TDbConnection admin(Database("postgres"));
    for (const std::string& name : made_) admin.ExecDirect("drop database if exists " + name + " with (force)");
  }

  std::string Database(const std::string& name) const {
    return sim::PostgresConnectionString(host_, port_, name, user_);
  }

  std::string host_, user_;
  int port_ = 0;
  std::vector<std::string> made_;
};

TEST_F(WinPostgresRoundTripTest, TheEuroSignAndTheUserDefinedAreasArriveAsSent) {
  Seed("[tsms_sendwait]\n"
       "c_mobile    | c_content | c_segment\n"
       "13800138000 | before    | 0\n"
       "13800138001 | \u738b\u20ac\ue000\ue234\ue4c6 | 0\n"
       "[tlv_deliver_kestrovan]\n"
       "numseqid | vc2srcmobile | vc2content\n"
       "1        | 13900001001  | \u738b\u20ac\ue000\ue234\ue4c6\n"
       "2        | 13900001002  | after\n");

  test::LoadedPlugin plugin(home_.path());
  ASSERT_TRUE(plugin.loaded()) << "LoadLibrary failed with error " << plugin.load_error();
  const test::PluginExports x(plugin);
  ASSERT_TRUE(StartSend(x));
  ASSERT_TRUE(Eventually([&] { return x.sent() == 2; })) << "sent " << x.sent() << "\n" << ErrorLines();
  ASSERT_TRUE(StopSend(x));

  x.start_receive(kit_->Context());
  ASSERT_TRUE(Eventually([&] { return x.up() == 2; })) << "handed " << x.up() << "\n" << ErrorLines();
  ASSERT_TRUE(EndReceive(x));
  EXPECT_EQ(ErrorLines(), "");

  const std::string rare = "\xCD\xF5\x80\xAA\xA1\xF8\xA1\xA1\x40";  // as code page 936 writes it
  EXPECT_EQ(Gbk(u8"\u738b\u20ac\ue000\ue234\ue4c6"), rare);
  EXPECT_EQ(Scalar(*gateway_, "select c.vc2content from tl_imt_sms_content c join tl_imt_sendlist l "
                              "on l.numcontentid = c.numcontentid where l.vc2mobile = '13800138001'"),
            rare);
  EXPECT_EQ(Scalar(*platform_, "select c_orcontent from tsms_uplink where c_mobile = '13900001001'"),
            rare);
  // The servers hold the characters themselves.
  const std::string code_points =
      "ascii(substr(v, 1, 1)) || ',' || ascii(substr(v, 2, 1)) || ',' || ascii(substr(v, 3, 1)) || "
      "',' || ascii(substr(v, 4, 1)) || ',' || ascii(substr(v, 5, 1))";
  EXPECT_EQ(Scalar(*gateway_, "select " + code_points +
                                  " from (select vc2content as v from tl_imt_sms_content "
                                  "where vc2content <> 'before') t"),
            "29579,8364,57344,57908,58566");
  EXPECT_EQ(Scalar(*platform_, "select " + code_points +
                                   " from (select c_orcontent as v from tsms_uplink "
                                   "where c_mobile = '13900001001') t"),
            "29579,8364,57344,57908,58566");
}

}  // namespace
}  // namespace spmorv
