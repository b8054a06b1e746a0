// The connection dialog's driver-manager calls against real drivers: a
// SQLite file, and PostgreSQL servers that refuse or never answer.
#include "ui/odbc_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::TempDir;
using test::WriteFileOrDie;

// A driver configuration of our own (the stock one logs every PostgreSQL
// connection into /tmp) with one data source. The driver manager reads it
// once per process, so the whole suite shares one folder.
class OdbcProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new TempDir;
    WriteFileOrDie(config_->File("odbcinst.ini"),
                   "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nDebug=0\nCommLog=0\n"
                   "[SQLite3]\nDriver=libsqlite3odbc.so\n");
    WriteFileOrDie(config_->File("odbc.ini"),
                   "[morv_gateway]\nDriver=SQLite3\nDatabase=" + config_->File("dsn.db") + "\n");
    setenv("ODBCSYSINI", config_->path().c_str(), 1);
    setenv("ODBCINI", config_->File("odbc.ini").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    delete config_;
    config_ = nullptr;
  }

  // A loopback port with nothing listening on it.
  static int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }

  static TempDir* config_;
  TempDir tmp_;
};

TempDir* OdbcProbeTest::config_ = nullptr;

TEST_F(OdbcProbeTest, ListsTheConfiguredDriversAndDataSources) {
  const std::vector<std::string> drivers = OdbcDriverNames();
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "PostgreSQL Unicode"), drivers.end());
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "SQLite3"), drivers.end());
  const std::vector<std::string> sources = OdbcDataSourceNames();
  EXPECT_NE(std::find(sources.begin(), sources.end(), "morv_gateway"), sources.end());
}

TEST_F(OdbcProbeTest, ConnectsToARealDatabaseFile) {
  const OdbcTrialResult file =
      TryOdbcConnection("DRIVER={SQLite3};Database=" + tmp_.File("gw.db") + ";Timeout=1000;", 3);
  EXPECT_TRUE(file.connected) << file.message;
}

TEST_F(OdbcProbeTest, ReportsWhyAConnectionFails) {
  const std::string secret = "s3cr3t-pass";
  const OdbcTrialResult refused = TryOdbcConnection(
      "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(ClosedPort()) +
          ";Database=gw;UID=sp;PWD=" + secret + ";",
      3);
  EXPECT_FALSE(refused.connected);
  EXPECT_NE(refused.message.find("[08001]"), std::string::npos) << refused.message;
  EXPECT_EQ(refused.message.find(secret), std::string::npos) << refused.message;

  const OdbcTrialResult no_driver = TryOdbcConnection("DRIVER={No Such Driver};", 3);
  EXPECT_FALSE(no_driver.connected);
  EXPECT_NE(no_driver.message.find("No Such Driver"), std::string::npos) << no_driver.message;
}

TEST_F(OdbcProbeTest, AServerThatNeverAnswersGivesUpAtTheLoginTimeout) {
  // Accepts the TCP connection (backlog) but never speaks.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const OdbcTrialResult silent = TryOdbcConnection(
      "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(ntohs(a.sin_port)) +
          ";Database=gw;UID=sp;",
      1);
  close(fd);
  EXPECT_FALSE(silent.connected);
  EXPECT_FALSE(silent.message.empty());
}

}  // namespace
}  // namespace spmorv
