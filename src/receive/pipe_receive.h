// The receive channel manager (TPipeReceive) and its channel items
// (TPipeReceiveItem): one item, with one worker, per channel record with
// UseReceive. The start runs on the host's calling thread; one lock per
// manager guards the item list and the totals against the exports of other
// host threads, and is never held across a worker's construction or the
// pause between records. A stall watchdog of the manager's own reports a
// worker stuck inside one database call (common/stall_watchdog.h).
#ifndef SPMORV_RECEIVE_PIPE_RECEIVE_H_
#define SPMORV_RECEIVE_PIPE_RECEIVE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/stall_watchdog.h"
#include "spmorv/host_abi.h"

namespace spmorv {

class TSPMORV;
class TSPMORVItem;
class TReceiveThreadMORV;

class TPipeReceiveItem {
 public:
  TPipeReceiveItem();
  ~TPipeReceiveItem();

  // Builds the channel's worker; a failure is logged and leaves the item
  // without one.
  void Init(TSPMORVItem* channel, THostContext* context);

  bool IsRun() const;
  int32_t GetUpCount();
  int32_t GetFailCount();
  TReceiveThreadMORV* Worker() const { return worker_.get(); }
  std::unique_ptr<TReceiveThreadMORV> ReleaseWorker() { return std::move(worker_); }

 private:
  int32_t up_count_ = 0;
  int32_t fail_count_ = 0;
  std::unique_ptr<TReceiveThreadMORV> worker_;
};

class TPipeReceive {
 public:
  explicit TPipeReceive(THostContext* context);
  ~TPipeReceive();

  TPipeReceive(const TPipeReceive&) = delete;
  TPipeReceive& operator=(const TPipeReceive&) = delete;

  // One item for every receiving record, with a 1000 ms pause after every
  // record, receiving or not.
  void Start(const TSPMORV& channels);

  bool IsRun();
  int32_t GetUpCount();
  int32_t GetFailCount();
  // Raises every worker's terminate request, and remembers it for workers
  // the start builds afterwards.
  void Stop();
  // When no worker runs: destroys every worker.
  void FreeThreads();
  // Hands over every worker that still exists (running or not).
  std::vector<std::unique_ptr<TReceiveThreadMORV>> ReleaseWorkers();

  int Count();

 private:
  std::vector<WatchedCall> WatchedCalls();

  THostContext* context_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TPipeReceiveItem>> items_;
  std::vector<int32_t> up_totals_;
  std::vector<int32_t> fail_totals_;
  bool stop_requested_ = false;
  std::unique_ptr<TStallWatchdog> watchdog_;  // last: it walks the items
};

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_PIPE_RECEIVE_H_
