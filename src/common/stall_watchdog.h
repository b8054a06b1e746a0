// A manager's watch over its workers' database calls.
//
// A server whose processes are stopped while its kernel still answers
// holds a call for as long as it is stopped: no keepalive, socket timeout
// or statement timeout ends it. The watchdog looks at every worker's two
// connections a few times a second and reports a call that has not
// returned after the bound (one error line), and again when it returns
// (one info line). It cannot interrupt the call and does not try to.
//
// A stall is a real blocking call, which does not move a virtual clock,
// so the watchdog measures it and paces its looks on the real clock
// (RealClock()); TStallTracker holds the decisions and takes the time as
// an argument, so tests can drive it in any time they like.
#ifndef SPMORV_COMMON_STALL_WATCHDOG_H_
#define SPMORV_COMMON_STALL_WATCHDOG_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/worker_connection.h"
#include "db/db_call_watch.h"
#include "platform/thread.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// The bound in whole seconds, from the environment (1..86400); the
// default lies above the statement timeout, so a slow statement on a live
// server is cut by the server first, and leaves room for a worker to be
// reported within a minute of a server hanging.
extern const char kStallSecondsVariable[];
constexpr int kDefaultStallSeconds = 40;
int ConfiguredStallSeconds();

// One connection of one worker at the moment of a look.
struct WatchedCall {
  const void* connection = nullptr;  // identity only, never followed
  std::string tag;                   // the worker's log tag
  WorkerDatabase database = WorkerDatabase::kPlatform;
  uint64_t call = 0;                 // TDbCallWatch::CallInProgress()
  int32_t refusals = 0;              // TDbCallWatch::RefusalsInARow()
};

// Adds a worker's two connections, with the calls they are inside now.
void AddWorkerCalls(const std::string& tag, const TDbCallWatch& platform,
                    const TDbCallWatch& gateway, std::vector<WatchedCall>* calls);

class TStallTracker {
 public:
  explicit TStallTracker(int64_t bound_ms) : bound_ms_(bound_ms) {}

  struct Report {
    bool stalled = false;  // true: the stall (error); false: the return (info)
    std::string text;
  };
  // Compares the calls in progress now with those of the last look. A
  // call counts from the first look that saw it, so it is reported at
  // most one look interval late.
  std::vector<Report> Look(int64_t now_ms, const std::vector<WatchedCall>& calls);

 private:
  struct State {
    uint64_t call = 0;
    int64_t since_ms = 0;
    bool reported = false;
    int64_t refused_since_ms = -1;  // -1: not refused now
    bool refusal_reported = false;
  };
  void LookAtRefusals(int64_t now_ms, const WatchedCall& c, State& s, std::vector<Report>* reports);
  int64_t bound_ms_;
  std::map<const void*, State> states_;
};

class TStallWatchdog : public TThread {
 public:
  // `walk` lists the workers' connections; it runs on the watchdog's
  // thread and must take the manager's lock itself.
  using Walk = std::function<std::vector<WatchedCall>()>;
  TStallWatchdog(TLogMgr* log, Walk walk, int stall_seconds);
  ~TStallWatchdog() override;  // stops the looks and waits for the thread

 protected:
  void Execute() override;

 private:
  TLogMgr* log_;
  Walk walk_;
  TStallTracker tracker_;
  int64_t step_ms_;
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_STALL_WATCHDOG_H_
