// The fault soak: the stand-in host sends messages on two channels and
// receives uplinks from two gateways while the soak ends the database
// sessions, restarts the PostgreSQL server and kills the host with
// SIGKILL; at the end it checks that nothing was lost, duplicated without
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
  std::string report;  // key=value lines, for docs/RELIABILITY.md
};

// Returns 0 when every check held.
int RunFaultSoak(const FaultSoakOptions& options);

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_FAULT_SOAK_H_
