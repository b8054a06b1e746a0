// `morvhost run`: the service log's folder checked and its writer
// started, the plug-in loaded, both sides run until a stop, and SIGHUP's
// reload of the settings file and MORV.ini.
#ifndef SPMORV_HOST_RUN_COMMAND_H_
#define SPMORV_HOST_RUN_COMMAND_H_

#include <string>
#include <vector>

#include "host_settings.h"

namespace spmorv::host {

// What the run says before anything else: the line naming its folders and
// plug-in, and warnings about the channels.
struct RunStart {
  std::string line;
  std::vector<std::string> warnings;
};

// The exit status of the run. `argc`/`argv` are read again on a reload;
// `settings` are those read from them, with lib and home filled in.
int RunCommand(int argc, char** argv, const HostSettings& settings, const RunStart& start);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_RUN_COMMAND_H_
