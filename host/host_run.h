// Running the plug-in's two sides as the SMS platform does: start, watch,
// stop and free, in the order the exports expect, with the service log's
// screen entries and the counts printed as they come. A side that stops by
// itself (no worker runs and no stop was asked) is freed and started again
// after a pause, as the platform's operator would restart the service.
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
};

// Prints the screen entries waiting in the host's log (red and green on a
// terminal, GBK turned into UTF-8).
void PrintScreen(kit::HostKit& kit);

RunResult RunSides(PluginExports& plugin, kit::HostKit& kit, const RunOptions& options);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_HOST_RUN_H_
