// `morvhost status`: what an operator asks first of a server. Whether a run
// holds the folder of MORV.ini, its process id, command and start time,
// and the counts of its metrics file when one is set. It reads only: no
// plug-in is loaded, no file is created or changed.
#ifndef SPMORV_HOST_STATUS_COMMAND_H_
#define SPMORV_HOST_STATUS_COMMAND_H_

#include <cstdio>
#include <string>

namespace spmorv::host {

// Exit status: 0 a run holds the folder, 3 none does, 1 the lock file
// cannot be read.
int RunStatusCommand(const std::string& home, const std::string& metrics_file, std::FILE* out,
                     std::FILE* err);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_STATUS_COMMAND_H_
