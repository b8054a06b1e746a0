// A database that refuses every write for a while, for real, on either
// engine:
//  - PostgreSQL: the database is made read-only for new sessions
//    (default_transaction_read_only) and the sessions of other clients are
//    ended, so the workers reconnect into read-only sessions; Lift() takes
//    the setting back and leaves their sessions be: a session keeps the
//    read-only default it began with, so a worker must open a new one.
//  - SQLite: another connection holds the file's write lock (BEGIN
//    IMMEDIATE); every writer gets "database is locked" once its busy
//    timeout ran out (BusyTimeoutOf keeps that short). Lift() rolls back.
// The refusal is lifted on every exit path (the destructor).
#ifndef SPMORV_TESTS_FAULTS_WRITE_REFUSAL_H_
#define SPMORV_TESTS_FAULTS_WRITE_REFUSAL_H_

#include <memory>
#include <string>

#include "db/db_connection.h"
#include "db/db_query.h"

namespace spmorv::test {

// `connection_string` (an SQLite one from the test databases) with a busy
// timeout of `ms`: a writer behind a held lock fails after about 2 × ms.
inline std::string BusyTimeoutOf(std::string connection_string, int ms) {
  const std::string key = "Timeout=";
  const size_t at = connection_string.find(key);
  if (at == std::string::npos) return connection_string + key + std::to_string(ms) + ";";
  const size_t end = connection_string.find(';', at);
  return connection_string.replace(at, end - at, key + std::to_string(ms));
}

class WriteRefusal {
 public:
  // `admin`: an open connection of the test to the database; `sqlite`
  // picks the engine's way; `connection_string` opens the lock holder.
  WriteRefusal(TDbConnection& admin, bool sqlite, const std::string& connection_string)
      : admin_(admin), sqlite_(sqlite) {
    if (sqlite_) {
      holder_ = std::make_unique<TDbConnection>(connection_string);
      holder_->ExecDirect("begin immediate");
    } else {
      database_ = FirstValue("select current_database()");
      admin_.ExecDirect("alter database \"" + database_ + "\" set default_transaction_read_only = on");
      EndOtherSessions();
    }
    active_ = true;
  }
  ~WriteRefusal() {
    try {
      Lift();
    } catch (...) {
      // The databases are dropped at the end of the test anyway.
    }
  }
  WriteRefusal(const WriteRefusal&) = delete;
  WriteRefusal& operator=(const WriteRefusal&) = delete;

  void Lift() {
    if (!active_) return;
    active_ = false;
    if (sqlite_) {
      holder_->ExecDirect("rollback");
      holder_.reset();
    } else {
      admin_.ExecDirect("alter database \"" + database_ + "\" reset default_transaction_read_only");
    }
  }

 private:
  std::string FirstValue(const std::string& sql) {
    TDbQuery q(admin_);
    q.SetSql(sql);
    q.Open();
    return q.AsString(0);
  }
  void EndOtherSessions() {
    FirstValue("select count(pg_terminate_backend(pid)) from pg_stat_activity "
               "where datname = current_database() and pid <> pg_backend_pid()");
  }

  TDbConnection& admin_;
  bool sqlite_;
  bool active_ = false;
  std::string database_;
  std::unique_ptr<TDbConnection> holder_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_FAULTS_WRITE_REFUSAL_H_
