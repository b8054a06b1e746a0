// A hung server: the processes of a PostgreSQL server stopped (SIGSTOP)
// while the kernel still answers for them, and let go again (SIGCONT).
// The postmaster comes from the data folder's postmaster.pid, or from
// the process that listens on a loopback port; its children are read
// from /proc when stopping. Resumed in the destructor and when the
// process ends by a signal or exit().
#ifndef SPMORV_TESTS_SUPPORT_SERVER_PAUSE_H_
#define SPMORV_TESTS_SUPPORT_SERVER_PAUSE_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/emergency_cleanup.h"

namespace spmorv::test {

class ServerPause {
 public:
  // Raise std::runtime_error when no server is found.
  static ServerPause OfDataDir(const std::string& data_dir);
  static ServerPause OfPort(int port);

  ~ServerPause();  // resumes
  ServerPause(ServerPause&&) = default;
  ServerPause(const ServerPause&) = delete;
  ServerPause& operator=(const ServerPause&) = delete;

  // Stops the postmaster first (it starts no child meanwhile), then every
  // child. Raises std::runtime_error when the postmaster is gone.
  void Stop();
  // Children first, then the postmaster. Never raises.
  void Resume() noexcept;
  bool Stopped() const { return stopped_; }
  pid_t Postmaster() const { return postmaster_; }

 private:
  explicit ServerPause(pid_t postmaster);

  pid_t postmaster_;
  bool stopped_ = false;
  std::vector<pid_t> stopped_pids_;
  std::unique_ptr<EmergencySlot> emergency_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_SERVER_PAUSE_H_
