// Running the plug-in's two sides as the SMS platform does: start, watch,
// stop and free, in the order the exports expect, with the service log's
// screen entries and the counts printed as they come.
#ifndef SPMORV_HOST_HOST_RUN_H_
#define SPMORV_HOST_HOST_RUN_H_

#include <cstdint>

#include "kit/host_kit.h"
#include "plugin_exports.h"

namespace spmorv::host {

struct RunOptions {
  bool send = true;
  bool receive = true;
  double max_seconds = 0;   // 0: until interrupted (Ctrl-C) or a goal is met
  int32_t until_sent = -1;  // stop once the send count reaches it
  int32_t until_up = -1;    // stop once the uplink count reaches it
};

struct RunResult {
  int32_t sent = 0;
  int32_t up = 0;
  int32_t failed = 0;
  bool goals_met = false;
};

// Prints the screen entries waiting in the host's log (red and green on a
// terminal, GBK turned into UTF-8).
void PrintScreen(kit::HostKit& kit);

RunResult RunSides(PluginExports& plugin, kit::HostKit& kit, const RunOptions& options);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_HOST_RUN_H_
