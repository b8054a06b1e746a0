/*
 * Takes the folder from the environment, else from the /proc/self/exe link, else the current
 * directory, and makes sure it ends in a separator.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace spmorv {

const char kMorvHomeVariable[] = "MORV_HOME";

std::string HostExecutableFolder() {
  const char* home = std::getenv(kMorvHomeVariable);
  std::string folder;
  if (home != nullptr && *home != '\0') {
    folder = home;
  } else {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n > 0) {
      // readlink adds no terminating zero, so n gives the length.
      folder.assign(buf.data(), static_cast<std::size_t>(n));
      const auto slash = folder.find_last_of('/');
      folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    } else {
      folder.assign(1, '.');  // (a literal trips a false -Wrestrict of GCC 12 at -O3)
    }
  }
  // An executable directly under the root, "/app", leaves the folder empty here; it becomes "/".
  if (folder.empty() || folder.back() != kPathSeparator[0]) folder += kPathSeparator;
  return folder;
}

}  // namespace spmorv
