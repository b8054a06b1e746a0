// The host executable's folder on Win32: from the module file name of the
// process's executable, in the ANSI code page (GBK on the hosts served).
#include <windows.h>

#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace spmorv {

const char kMorvHomeVariable[] = "MORV_HOME";

namespace {

// The variable from the process environment itself (what
// SetEnvironmentVariable changed), not the C run-time's copy.
std::string EnvironmentValue(const char* name) {
  std::vector<char> buf(512);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableA(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

std::string ExecutablePath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// Position of the last path separator, or npos. The text is walked
// character by character in the ANSI code page, so the second byte of a
// double-byte character (which may be 0x5C) is never taken for one.
std::size_t LastSeparator(const std::string& path) {
  std::size_t last = std::string::npos;
  const char* begin = path.c_str();
  for (const char* p = begin; *p != '\0'; p = ::CharNextA(p)) {
    if (*p == '\\' || *p == '/') last = static_cast<std::size_t>(p - begin);
  }
  return last;
}

}  // namespace

std::string HostExecutableFolder() {
  std::string folder = EnvironmentValue(kMorvHomeVariable);
  if (folder.empty()) {
    const std::string exe = ExecutablePath();
    const std::size_t slash = LastSeparator(exe);
    folder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  }
  if (folder.empty() || LastSeparator(folder) != folder.size() - 1) folder += kPathSeparator;
  return folder;
}

}  // namespace spmorv
