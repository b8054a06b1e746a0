// Bad connection strings, missing drivers and unreachable servers: a clear
// error that names what failed, never the password, and no long hang.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/db_error_type.h"
#include "connection_strings.h"
#include "db/db_error.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

// Unusual enough not to turn up in a driver's message by chance, so finding it means that the
// password leaked.
const char kPassword[] = "Sekr3t-Value";

struct BadConnection {
  std::string name;
  std::string connection_string;
  // The part of the message that tells the user what failed, or just "SQLSTATE" where the wording
  // is left open.
  std::string expected_in_message;
};

// Opens the connection and expects a DbError that names the cause, carries an SQLSTATE, reveals
// neither the password nor the whole connection string, and leaves the connection closed.
void ExpectCleanFailure(const BadConnection& c) {
  TDbConnection conn(c.connection_string);
  // Must come before Open, as it bounds the connecting itself. The silent server below would
  // otherwise hold up the test.
  conn.SetLoginTimeout(2);
  try {
    conn.Open();
    ADD_FAILURE() << c.name << ": connected";
  } catch (const DbError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find(c.expected_in_message), std::string::npos) << c.name << ": " << what;
    EXPECT_EQ(what.find(kPassword), std::string::npos) << c.name << ": " << what;
    // An empty string is found in every text, and "1" could easily be part of an error code, so
    // the search means something only for longer strings.
    if (c.connection_string.size() > 1) {
      EXPECT_EQ(what.find(c.connection_string), std::string::npos) << c.name << ": " << what;
    }
    EXPECT_FALSE(e.sqlstate().empty()) << c.name;
  }
  EXPECT_FALSE(conn.IsOpen()) << c.name;
}

TEST(ConnectionErrorsTest, WrongStringsAndMissingDriversFailClearly) {
  std::string pwd = std::string("PWD=") + kPassword + ";";
  const BadConnection cases[] = {
      {"unknown data source", "DSN=morv_no_such_source;" + pwd, "Data source name not found"},
      {"unknown driver", "DRIVER={MORV No Such Driver};" + pwd, "MORV No Such Driver"},
      {"the recovery placeholder", "1", "Data source name not found"},
      {"empty", "", "SQLSTATE"},
      {"SQLite file in a missing folder",
       "DRIVER={SQLite3};Database=/nonexistent/morv/platform.db;" + pwd, "SQLSTATE"},
  };
  for (const BadConnection& c : cases) ExpectCleanFailure(c);
}

TEST(ConnectionErrorsTest, UnreachableAndRefusingServersFailClearly) {
  std::string why;
  auto server = SharedPostgres(&why);
  if (!server) {
    // Where PostgreSQL is required, a missing server must fail the run; a skip would hide that
    // these cases were not tested.
    if (PostgresRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // A listener that accepts connections but never answers: only the login
  // timeout ends the wait.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname below reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The kernel completes connections into the backlog without accept being called, so the client
  // connects and then waits for a reply that never comes.
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof(address);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  int silent_port = ntohs(address.sin_port);

  const BadConnection cases[] = {
      {"wrong password",
       sim::PostgresConnectionString(server->host, server->port, "postgres", "morv_secret",
                                     kPassword),
       "morv_secret"},
      {"missing database",
       sim::PostgresConnectionString(server->host, server->port, "morv_no_such_db", server->user,
                                     kPassword),
       "morv_no_such_db"},
      {"server that never answers",
       sim::PostgresConnectionString("127.0.0.1", silent_port, "postgres", "postgres", kPassword),
       "timeout"},
  };
  for (const BadConnection& c : cases) ExpectCleanFailure(c);
  // Must come after the loop, which needs the listener, and before the next attempt, which needs
  // the port closed.
  close(silent);

  // Nothing listens on a port that was just freed: refused at once, and
  // counted as a lost connection by the recovery rule.
  TDbConnection refused(sim::PostgresConnectionString("127.0.0.1", silent_port, "postgres",
                                                      "postgres"));
  try {
    refused.Open();
    FAIL() << "connected to a closed port";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlstate(), "08001") << e.what();
    // The recovery rule judges by the message text alone, so the SQLSTATE or other telling words
    // must survive into what().
    EXPECT_TRUE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
}

TEST(ConnectionErrorsTest, ALockedSqliteDatabaseIsWaitedForOnlySoLong) {
  TempDir dir;
  // No Timeout in the string: the driver alone would wait without end.
  std::string cs = "DRIVER={SQLite3};Database=" + dir.File("x.db") + ";";
  TDbConnection holder(cs), waiter(cs);
  // The login timeout also limits the wait for a lock here, and one second keeps the test short.
  waiter.SetLoginTimeout(1);
  holder.ExecDirect("create table t (x integer)");
  waiter.Open();
  // Takes the write lock at once; a plain begin would leave the database unlocked until the first
  // write.
  holder.ExecDirect("begin immediate");
  try {
    waiter.ExecDirect("insert into t values (1)");
    FAIL() << "wrote into a locked database";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    // A lock passes by itself and the connection is still good, so it must not set off the
    // recovery meant for lost connections.
    EXPECT_FALSE(TDBErrorType::IsConnectionLost(e.what())) << e.what();
  }
  holder.ExecDirect("rollback");
  // The same connection succeeds once the lock is gone, so the failed attempt did not spoil it.
  waiter.ExecDirect("insert into t values (1)");
}

TEST(ConnectionErrorsTest, BorrowedHandlesAreUsedButNeverClosed) {
  // A null handle is refused at once with a DbError, not at the first statement.
  EXPECT_THROW(TDbConnection::Borrow(nullptr), DbError);
  TempDir dir;
  TDbConnection owner(sim::SqliteConnectionString(dir.File("x.db")));
  owner.Open();
  {
    auto borrowed = TDbConnection::Borrow(owner.Handle());
    EXPECT_TRUE(borrowed->IsOpen());
    EXPECT_EQ(borrowed->Dialect().engine(), DbEngine::kSqlite);
    borrowed->ExecDirect("create table t (x integer)");
    // Close on a borrowed connection leaves the handle open, and the end of this block checks the
    // destructor in the same way. The owner must outlive the borrower, since both use one handle.
    borrowed->Close();
    EXPECT_TRUE(borrowed->IsOpen());
  }
  owner.ExecDirect("insert into t values (1)");  // the owner's handle still works
}

}  // namespace
}  // namespace spmorv::test
