// Running the plug-in's two sides as the SMS platform does: start, watch,
// stop and free, in the order the exports expect, with the service log's
// screen entries and the counts printed as they come. A side that stops by
// itself (no worker runs and no stop was asked) is freed and started again
// after a pause, as the platform's operator would restart the service.
// The platform connection is tried before every start; SIGHUP reloads the
// settings and MORV.ini and starts the sides again on them.
#ifndef SPMORV_HOST_HOST_RUN_H_
#define SPMORV_HOST_HOST_RUN_H_

#include <cstdint>
#include <string>

#include "kit/host_kit.h"
#include "plugin_exports.h"

namespace spmorv::host {

struct RunOptions {
  bool send = true;
  bool receive = true;
  double max_seconds = 0;   // 0: until interrupted (SIGINT, SIGTERM) or a goal is met
  int32_t until_sent = -1;  // stop once the send count reaches it
  int32_t until_up = -1;    // stop once the uplink count reaches it
  bool restart = true;          // start a side again that stopped by itself
  double restart_pause = 60;    // seconds before that
  std::string metrics_file;     // Prometheus text file; empty: none
  double metrics_interval = 5;  // seconds between two writes of it
};

// Counts over the whole run: a restarted side's counts add to the ones
// before (the exports count from 0 again for a new side).
struct RunResult {
  int32_t sent = 0;
  int32_t up = 0;
  int32_t failed = 0;
  int32_t send_restarts = 0;
  int32_t receive_restarts = 0;
  bool goals_met = false;
  bool interrupted = false;       // SIGINT or SIGTERM
  bool nothing_to_run = false;    // no side had a channel: nothing was started
  bool stopped_by_itself = false; // every side stopped by itself, restarts off
  bool platform_failed = false;   // the platform did not connect, restarts off
  bool reload_failed = false;     // a reload stopped the sides and could not start them again
};

// What the run needs from the one who runs it, beside the loop itself.
class RunHost {
 public:
  virtual ~RunHost() = default;
  virtual PluginExports& Plugin() = 0;
  virtual kit::HostKit& Kit() = 0;
  virtual const RunOptions& Options() = 0;
  // Opens the platform connection once; empty when it opened, else the
  // driver's message on one line, passwords masked.
  virtual std::string PlatformProblem() = 0;
  // Service log lines that the host could not write.
  virtual int64_t LogLinesFailed() = 0;
  // Reads the settings file and MORV.ini again and checks them, with the
  // sides running; false with one line in *error, and nothing changed.
  virtual bool PrepareReload(std::string* error) = 0;
  // With both sides stopped and freed: takes the new settings into use
  // (the plug-in loaded again, so that it reads MORV.ini, and a new kit).
  virtual bool ApplyReload(std::string* error) = 0;
};

// Prints the screen entries waiting in the host's log (red and green on a
// terminal, GBK turned into UTF-8).
void PrintScreen(kit::HostKit& kit);

RunResult RunSides(RunHost& host);

// The line the run prints when a side stopped by itself: how many of its
// workers ran, and the last error line it logged. Exposed for the tests.
std::string StoppedByItselfLine(const char* side, int workers_ran, const std::string& last_error);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_HOST_RUN_H_
