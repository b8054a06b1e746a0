// The fault soak: the stand-in host sends messages on two channels and
// receives uplinks from two gateways while the soak ends the database
// sessions, restarts the PostgreSQL server, kills the host with SIGKILL
// and puts in silent faults (a hung server, a black hole, a restart behind
// one) and refusals (the platform or the gateways read-only for a while);
// at the end it checks that nothing was lost, duplicated without
// a trace or skipped.
#ifndef SPMORV_TESTS_SOAK_FAULT_SOAK_H_
#define SPMORV_TESTS_SOAK_FAULT_SOAK_H_

#include <string>

namespace spmorv::soak {

struct FaultSoakOptions {
  std::string bin_dir;     // morvhost, morvsim, morvseed and libSPMORV.so
  std::string pgcluster;   // sim/pgcluster.sh
  std::string work_dir;    // emptied first
  int messages = 10000;
  int uplinks = 1000;      // half per channel
  int feed_seconds = 240;  // messages and uplinks arrive over this time
  int fault_min_ms = 2500, fault_max_ms = 5000;
  int drain_seconds = 300;  // after the feed, for the rest to finish
  int lease_seconds = 15;   // FetchLeaseSeconds of the stand-in platform
  unsigned seed = 1;
  int silent_hold_seconds = 5;    // how long a silent fault lasts
  int stall_seconds = 0;          // the host's MORV_DB_STALL_SECONDS; 0: the library's default
  int recover_limit_seconds = 120;  // longest wait for the work to move after a silent fault
  std::string report;  // key=value lines, for docs/RELIABILITY.md
};

// Returns 0 when every check held.
int RunFaultSoak(const FaultSoakOptions& options);

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_FAULT_SOAK_H_
