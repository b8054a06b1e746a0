// Where the host's executable lives: MORV.ini is looked for there.
#ifndef SPMORV_PLATFORM_PATHS_H_
#define SPMORV_PLATFORM_PATHS_H_

#include <string>

namespace spmorv {

// The folder of the executable that started this process, with its trailing
// path separator. The environment variable MORV_HOME, when set and not
// empty, takes its place (a trailing separator is added when missing), so a
// host or a test can point the library at another MORV.ini.
std::string HostExecutableFolder();

// Name of the environment variable read by HostExecutableFolder().
extern const char kMorvHomeVariable[];

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_PATHS_H_
