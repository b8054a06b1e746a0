// Runs the real send workers of one channel until a given number of
// messages is archived, on the real clock.
#ifndef SPMORV_BENCH_SUPPORT_SEND_RUN_H_
#define SPMORV_BENCH_SUPPORT_SEND_RUN_H_

#include <cstdint>
#include <functional>

#include "support/send_workload.h"

namespace spmorv::bench {

struct SendRunResult {
  double seconds = 0;      // from building the first worker until all are archived
  int64_t sent = 0;        // the workers' SentCount, summed
  int64_t archived = 0;    // tsms_sendarchive rows at the end
  double cpu_seconds = 0;  // user + system CPU of this process during the run
};

// Builds `workers` TSendThreadMORV on one channel of `load`, waits until
// `messages` parts are archived, then stops and frees the workers (not
// timed). `progress`, when given, is called about every 100 ms with the
// workers' summed SentCount. Raises std::runtime_error when the messages
// are not archived within `timeout_seconds`.
SendRunResult RunSendWorkers(SendWorkload& load, int workers, int64_t messages,
                             int timeout_seconds,
                             const std::function<void(int64_t sent)>& progress = {});

// User + system CPU seconds of this process so far.
double ProcessCpuSeconds();

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_SEND_RUN_H_
