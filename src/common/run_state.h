// RunState of every worker: a single byte written by the worker alone and
// read by its manager from other threads.
#ifndef SPMORV_COMMON_RUN_STATE_H_
#define SPMORV_COMMON_RUN_STATE_H_

#include <cstdint>

namespace spmorv {

constexpr uint8_t kRunStateBuilt = 0;    // constructed, body not yet begun
constexpr uint8_t kRunStateRunning = 1;  // running its body
constexpr uint8_t kRunStateEnded = 2;    // the body's very last step is done

}  // namespace spmorv

#endif  // SPMORV_COMMON_RUN_STATE_H_
