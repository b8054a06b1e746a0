// The plug-in's send side as the host drives it: the library loaded from
// its file with MORV_HOME naming the folder of MORV.ini, and the exports
// the host starts, watches, stops and frees the side with. The library
// stays loaded for the rest of the process, as in the host.
#ifndef SPMORV_BENCH_SUPPORT_PLUGIN_SEND_SIDE_H_
#define SPMORV_BENCH_SUPPORT_PLUGIN_SEND_SIDE_H_

#include <cstdint>
#include <string>

#include "spmorv/spmorv.h"

namespace spmorv::bench {

struct PluginSendSide {
  // Raises std::runtime_error when the library does not load or lacks one
  // of the exports.
  PluginSendSide(const std::string& library, const std::string& morv_home);

  void (*start)(THostContext*);
  SPMORV_BOOL (*starting)();
  void (*free_start)();
  SPMORV_BOOL (*is_run)();
  int32_t (*count)();
  void (*stop)();
  void (*free_side)();
};

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_PLUGIN_SEND_SIDE_H_
