// The send channel manager (TPipeSend) and its channel items
// (TPipeSendItem): one item per channel record with UseSend, each owning
// that channel's SendThreadCnt workers.
//
// The start thread appends items and workers while the host's threads walk
// them (is-run, counts, stop); one lock per manager guards every change and
// every walk, and is never held across a worker's construction or the
// half-second pause between workers. A stall watchdog of the manager's
// own reports a worker stuck inside one database call (common/stall_watchdog.h).
#ifndef SPMORV_SEND_PIPE_SEND_H_
#define SPMORV_SEND_PIPE_SEND_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/stall_watchdog.h"
#include "spmorv/host_abi.h"

namespace spmorv {

class TSPMORVItem;
class TSPMORV;
class TSendThreadMORV;
class TPipeSend;

class TPipeSendItem {
 public:
  explicit TPipeSendItem(TPipeSend* manager);
  ~TPipeSendItem();  // the workers must have been freed before

  // Builds the channel's workers, 500 ms apart. A failing worker
  // constructor raises out of here (the workers built so far stay).
  void Init(TSPMORVItem* channel, THostContext* context);

  // The callers hold the manager's lock.
  bool IsRunLocked() const;
  int32_t GetSendCountLocked();
  void StopLocked();
  void FreeThreadsLocked();
  void WatchedCallsLocked(std::vector<WatchedCall>* calls) const;

 private:
  TPipeSend* manager_;
  TSPMORVItem* channel_ = nullptr;
  int32_t channel_total_ = 0;
  std::vector<std::unique_ptr<TSendThreadMORV>> workers_;
  std::vector<int32_t> worker_counts_;
};

class TPipeSend {
 public:
  explicit TPipeSend(THostContext* context);
  ~TPipeSend();

  TPipeSend(const TPipeSend&) = delete;
  TPipeSend& operator=(const TPipeSend&) = delete;

  // Builds an item for every sending channel of `channels`. An error ends
  // the start quietly: channels built so far run.
  void Start(const TSPMORV& channels);

  bool IsRun();
  int32_t GetSendCount();
  // Raises every worker's terminate request, and remembers the request so
  // that a worker the start thread appends afterwards is stopped too.
  void Stop();
  // When no worker runs: destroys every worker.
  void FreeThreads();

  int Count();

 private:
  friend class TPipeSendItem;

  std::vector<WatchedCall> WatchedCalls();

  THostContext* context_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TPipeSendItem>> items_;
  std::vector<int32_t> channel_totals_;
  bool stop_requested_ = false;
  std::unique_ptr<TStallWatchdog> watchdog_;  // last: it walks the items
};

}  // namespace spmorv

#endif  // SPMORV_SEND_PIPE_SEND_H_
