// The soak's own PostgreSQL server (sim/pgcluster.sh), which it stops and
// starts on the same port, and the ending of sessions.
#ifndef SPMORV_TESTS_SOAK_PG_CLUSTER_H_
#define SPMORV_TESTS_SOAK_PG_CLUSTER_H_

#include <string>

namespace spmorv::soak {

class PgCluster {
 public:
  PgCluster(std::string script, std::string dir);  // creates and starts it
  ~PgCluster();                                    // removes it
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  void Stop();
  void Start();
  int port() const { return port_; }
  std::string ConnectionString(const std::string& database) const;

  // Creates an empty database. Raises DbError.
  void CreateDatabase(const std::string& name);
  // Ends every client session but the caller's, as an administrator does;
  // returns how many. Raises DbError.
  int TerminateClientSessions();

 private:
  std::string Run(const std::string& command) const;

  std::string script_, dir_;
  int port_ = 0;
};

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_PG_CLUSTER_H_
