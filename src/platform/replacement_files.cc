// The temporary files of ReplaceFileAtomically: their names, and removing
// those that killed processes left behind.
#include <cstdlib>

#include "platform/files.h"

namespace spmorv {
namespace {

constexpr char kTempInfix[] = ".tmp";

bool IsDigits(const std::string& s, std::size_t from, std::size_t to) {
  // An empty range is no number, so names ending in ".tmp_3" or ".tmp12_" are refused.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The process id in `name` when it is "<base>.tmp<pid>_<n>".
bool ParseTempName(const std::string& name, const std::string& base, uint32_t* pid) {
  const std::string prefix = base + kTempInfix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t underscore = name.find('_', prefix.size());
  if (underscore == std::string::npos || !IsDigits(name, prefix.size(), underscore) ||
      !IsDigits(name, underscore + 1, name.size()) || underscore - prefix.size() > 10)
    return false;
  // At most ten digits get here, so strtoull cannot overflow; it stops at the underscore. Ten
  // digits can still exceed 32 bits, as 4294967296 does, hence the next check.
  const unsigned long long id = std::strtoull(name.c_str() + prefix.size(), nullptr, 10);
  if (id > 0xFFFFFFFFull) return false;
  *pid = static_cast<uint32_t>(id);
  return true;
}

}  // namespace

// ParseTempName must accept what this builds: "a.ini" with pid 12 and n 0 gives "a.ini.tmp12_0".
std::string ReplacementTempPath(const std::string& path, uint32_t pid, unsigned n) {
  return path + kTempInfix + std::to_string(pid) + "_" + std::to_string(n);
}

void RemoveStaleReplacementFiles(const std::string& path) {
  // Win32 takes both separators.
  const char* separators = kPathSeparator[0] == '\\' ? "\\/" : "/";
  const std::size_t cut = path.find_last_of(separators);
  // "/a.ini" is cut at 0 and keeps "/" as its folder; a bare name is looked for in ".".
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut == 0 ? 1 : cut);
  const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string prefix = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  for (const std::string& name : FolderEntryNames(folder)) {
    uint32_t pid = 0;
    // A running process may still be using its file, so it stays, as does one whose pid now
    // belongs to another running process. Entries are matched as bare names, so prefix puts the
    // folder back for the removal.
    if (ParseTempName(name, base, &pid) && !ProcessIsRunning(pid)) RemoveFile(prefix + name);
  }
}

}  // namespace spmorv
