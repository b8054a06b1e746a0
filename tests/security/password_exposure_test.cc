// A connection password never shows: a send worker and a receive worker
// whose platform and gateway connection strings carry one, through killed
// sessions and a stopped and restarted server, write not one screen line,
// log file line or byte of MORV.ini that holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/run_state.h"
#include "config/morv_config.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "receive/receive_thread_morv.h"
#include "send/send_thread_morv.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv {
namespace {

// Put behind PWD= in both the platform and the gateway connection string, so one search for this
// text covers the two connections.
const char kPassword[] = "Sekr3t-Value";

// Polls every 20 ms and asks once more after the deadline, so a condition that came true during
// the last sleep still counts. An exception from done ends the wait and reaches the caller.
bool Eventually(const std::function<bool()>& done, int seconds = 90) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Each call opens its own connection, so sessions killed between two polls do not matter to the
// next one.
int64_t Count(const std::string& conn_str, const std::string& sql) {
  TDbConnection conn(conn_str);
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  return q.AsInt64(0);
}

void Exec(const std::string& conn_str, const std::string& sql) {
  TDbConnection conn(conn_str);
  conn.ExecDirect(sql);
}

TEST(PasswordExposure, NoLogLineOrFileShowsTheConnectionPassword) {
  test::PrivateServer server;
  const test::PostgresServer where = server.server();
  test::TestDatabases dbs(test::Engine::kPostgres, &where);
  const std::string pwd = std::string("PWD=") + kPassword + ";";
  const std::string platform = dbs.platform() + pwd;
  const std::string gateway = dbs.gateway() + pwd;

  test::TempDir home;
  // The directory has to exist before OpenLogFile below, as the host's log_dir points to it.
  std::filesystem::create_directory(home.File("log"));
  test::VirtualClock clock({2026, 12, 22, 10, 0, 0, 0});
  test::ScopedClock scoped(&clock);
  kit::HostOptions o;
  o.platform_connection = platform;
  o.log_dir = home.File("log");
  kit::HostKit kit(o);
  kit.OpenLogFile();

  TSPMORVConfig config(home.File("MORV.ini"));
  TSPMORVItem* channel = config.List().Add();
  channel->PipeNO = 1;
  channel->ConnStr = gateway;
  channel->UseSend = channel->UseReceive = true;
  channel->SendThreadCnt = 1;
  channel->SendMobile = channel->SendUnicome = channel->SendTelecom = true;
  channel->FetchCnt = 5;
  channel->FetchSep = 1;
  channel->ProductID = 401;
  channel->SendType = 1;
  channel->UpSMSSeq.store(0);
  // Puts a channel whose ConnStr holds the password through Save, which gives the search of
  // MORV.ini its meaning.
  config.Save();
  // The global keeps a pointer to a local object. It is set before the workers start and cleared
  // only after their block has closed.
  SetTheConfig(&config);

  // A fetch whose answer a killed session lost leaves its rows taken until
  // the stand-in's lease ends.
  Exec(platform, "update tsms_parameter set c_value = '2' where c_item = 'FetchLeaseSeconds'");
  // Forty messages and forty uplinks leave work over when the faults come, since the first wait
  // below needs only five uplinks.
  for (int i = 0; i < 40; ++i) {
    Exec(platform, "insert into tsms_sendwait (c_mobile, c_content, c_segment) values ('1380013800" +
                       std::to_string(i % 10) + "', 'message " + std::to_string(i) + "', '0')");
    Exec(gateway, "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values ('13900139000', 'up " +
                      std::to_string(i) + "')");
  }
  {
    TSendThreadMORV sender(kit.Context(), channel, 1);
    TReceiveThreadMORV receiver(kit.Context(), channel);
    ASSERT_TRUE(Eventually([&] { return Count(platform, "select count(*) from tsms_uplink") >= 5; }));
    // Ends the client sessions of every database on the server except the one running this
    // statement, which is why the test needs a server of its own.
    Exec(platform, "select pg_terminate_backend(pid) from pg_stat_activity where pid <> pg_backend_pid()"
                   " and datname is not null and backend_type = 'client backend'");
    // No query can tell how far the workers are while the server is down, so a fixed pause follows
    // instead of a poll.
    server.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the workers meet the stopped server
    server.Start();
    // At least 40, not exactly 40, so an uplink handed over twice after a lost answer does not
    // spoil the wait. States '0' and '1' count as unfinished.
    ASSERT_TRUE(Eventually([&] {
      return Count(platform, "select count(*) from tsms_uplink") >= 40 &&
             Count(platform, "select count(*) from tsms_sendwait where c_state in ('0', '1')") == 0;
    })) << "the workers did not finish after the restart: "
         << Count(platform, "select count(*) from tsms_uplink") << " uplinks handed, "
         << Count(platform, "select count(*) from tsms_sendwait where c_state in ('0', '1')")
         << " messages waiting";
    sender.Terminate();
    receiver.Terminate();
    // Terminate is followed by a wait for both run states, so the screen and files are read after
    // the last output of the workers.
    ASSERT_TRUE(Eventually([&] {
      return sender.RunState() == kRunStateEnded && receiver.RunState() == kRunStateEnded;
    }));
  }
  SetTheConfig(nullptr);

  // Without this check the test would pass on a run where no database error was ever reported.
  bool saw_lost_connection = false;
  for (const auto& entry : kit.DrainScreen()) {
    EXPECT_EQ(entry.content.find(kPassword), std::string::npos) << entry.content;
    saw_lost_connection = saw_lost_connection || entry.content.find("SQLSTATE") != std::string::npos;
  }
  EXPECT_TRUE(saw_lost_connection) << "no failure reached the screen: the faults were not met";
  int files = 0;
  // The iterator does not descend into directories, so the log directory is skipped here and gets
  // a loop of its own.
  for (const auto& f : std::filesystem::directory_iterator(home.path())) {
    if (!f.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(test::ReadFileOrEmpty(f.path().string()).find(kPassword), std::string::npos) << f.path();
  }
  for (const auto& f : std::filesystem::directory_iterator(home.File("log"))) {
    ++files;
    EXPECT_EQ(test::ReadFileOrEmpty(f.path().string()).find(kPassword), std::string::npos) << f.path();
  }
  EXPECT_GE(files, 2);  // MORV.ini and a log file at least
}

}  // namespace
}  // namespace spmorv
