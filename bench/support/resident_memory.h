// The resident memory of this process, from /proc/self/status.
#ifndef SPMORV_BENCH_SUPPORT_RESIDENT_MEMORY_H_
#define SPMORV_BENCH_SUPPORT_RESIDENT_MEMORY_H_

#include <cstdint>

namespace spmorv::bench {

struct ResidentMemory {
  int64_t rss_kb = 0;  // VmRSS: resident now
  int64_t hwm_kb = 0;  // VmHWM: the peak so far
};

ResidentMemory ReadResidentMemory();

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_RESIDENT_MEMORY_H_
