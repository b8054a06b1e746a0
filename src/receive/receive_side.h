// The receiving side as the exports see it: the receive manager, the
// cached uplink and failure totals, and the workers a free left running.
//
// One instance per process, never destroyed (no thread is ever joined from
// a static destructor).
#ifndef SPMORV_RECEIVE_RECEIVE_SIDE_H_
#define SPMORV_RECEIVE_RECEIVE_SIDE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "spmorv/host_abi.h"

namespace spmorv {

template <typename T>
class NoDestructor;

class TPipeReceive;
class TReceiveThreadMORV;

class ReceiveSide {
 public:
  static ReceiveSide& Instance();

  // Builds the manager and its workers on the calling thread; returns when
  // all exist. Reports a failure as "启动MORV短信接收出错: %s".
  void Start(THostContext* context);
  bool IsRun();
  int32_t GetUpCount();
  int32_t GetFailCount();
  int32_t CachedUpCount() const { return cached_up_.load(); }
  int32_t CachedFailCount() const { return cached_fail_.load(); }
  void Stop();
  // Frees the workers (when none runs) and always the manager. Workers that
  // still run are asked to stop and kept as orphans, so they keep an owner.
  void Free();

  // Waits for every orphaned worker to end and destroys it. Called by Free,
  // by Start and by the library's unload, never by a static destructor.
  void ReclaimOrphans();

  // Orphans not yet reclaimed (for tests).
  int OrphanCount();

 private:
  template <typename T>
  friend class NoDestructor;
  ReceiveSide() = default;
  void CollectEndedOrphansLocked();

  std::mutex start_mutex_;  // serialises Start and Free
  std::mutex mutex_;        // guards manager_ and orphans_
  std::unique_ptr<TPipeReceive> manager_;
  std::vector<std::unique_ptr<TReceiveThreadMORV>> orphans_;
  std::atomic<int32_t> cached_up_{0};
  std::atomic<int32_t> cached_fail_{0};
};

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_RECEIVE_SIDE_H_
