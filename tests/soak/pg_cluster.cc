/*
 * Drives a private PostgreSQL server through a shell script, one command a call, and does its
 * administration over short-lived connections to the "postgres" database. The port is read once,
 * at construction, and used in every connection string after that.
 */
#include "pg_cluster.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "connection_strings.h"
#include "db/db_connection.h"
#include "db/db_query.h"

namespace spmorv::soak {

PgCluster::PgCluster(std::string script, std::string dir) : script_(std::move(script)), dir_(std::move(dir)) {
  // The script's output must begin with the port; atoi gives 0 for anything else.
  port_ = std::atoi(Run("start").c_str());
  if (port_ <= 0) throw std::runtime_error("the PostgreSQL server did not start");
}

PgCluster::~PgCluster() {
  // An exception leaving a destructor would end the program, so a failed removal is ignored.
  try {
    Run("remove");
  } catch (const std::exception&) {
  }
}

void PgCluster::Stop() { Run("stop"); }
void PgCluster::Start() { Run("start"); }

std::string PgCluster::ConnectionString(const std::string& database) const {
  return sim::PostgresConnectionString("127.0.0.1", port_, database, "postgres");
}

void PgCluster::CreateDatabase(const std::string& name) {
  TDbConnection admin(ConnectionString("postgres"));
  admin.ExecDirect("create database " + name);
}

int PgCluster::TerminateClientSessions() {
  TDbConnection admin(ConnectionString("postgres"));
  TDbQuery q(admin);
  // Excluding pg_backend_pid() keeps this query's own session alive to return the count.
  q.SetSql(
      "select count(pg_terminate_backend(pid)) as n from pg_stat_activity"
      " where backend_type = 'client backend' and pid <> pg_backend_pid()");
  q.Open();
  return q.AsInt32("n");
}

std::string PgCluster::Run(const std::string& command) const {
  const std::string line = script_ + " " + command + " '" + dir_ + "' 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + line);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  // pclose waits for the script and returns its exit status, so any nonzero exit raises with the
  // output.
  if (pclose(pipe) != 0) throw std::runtime_error("pgcluster.sh " + command + " failed: " + output);
  return output;
}

}  // namespace spmorv::soak
