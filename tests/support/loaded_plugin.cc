/*
 * Loads the plug-in at run time and looks up its exports, through the Windows loader in one branch
 * and dlopen in the other. A failed load does not throw: the constructor keeps the error text, and
 * later lookups give null. Pipes() goes through the same lookup and checks how far the export
 * writes.
 */
#include "support/loaded_plugin.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <cstdlib>
#endif

#include "spmorv/spmorv.h"

namespace spmorv::test {

// The position carries the ordinal, so a name inserted or moved shifts those after it;
// GetSPMORVVersion at index 13 is ordinal 14.
const char* const kExportNames[19] = {
    "FreeSPMORVReceiveThread", "EndSPMORVReceiveThread", "GetSPMORVFailCount",
    "GetSPMORVUpCount", "SPMORVReceiveThreadIsRun", "StartSPMORVReceiveThread",
    "FreeSPMORVSendThread", "StopSPMORVSendThread", "GetSPMORVSendCount",
    "SPMORVSendThreadIsRun", "FreeSPMORVSendThreadStartingThread", "SPMORVSendThreadIsStarting",
    "StartSPMORVSendThread", "GetSPMORVVersion", "CheckSPMORVVersion",
    "GetSPMORVPipe", "SPMORVUseReceive", "SPMORVUseSend",
    "SPMORVSet"};

#ifdef _WIN32
std::string ExecutableFolder() {
  char path[MAX_PATH + 1] = {0};
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".\\") : folder.substr(0, slash + 1);
}

LoadedPlugin::LoadedPlugin(const std::string& morv_home) {
  if (!morv_home.empty()) ::SetEnvironmentVariableA("MORV_HOME", morv_home.c_str());
  module_ = ::LoadLibraryA((ExecutableFolder() + "SPMORV.dll").c_str());
  // The error code is read at once, because the next system call may overwrite it.
  if (module_ == nullptr) load_error_ = "LoadLibrary error " + std::to_string(::GetLastError());
  ::SetEnvironmentVariableA("MORV_HOME", nullptr);
}

LoadedPlugin::~LoadedPlugin() {
  if (module_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(module_));
}

void* LoadedPlugin::Symbol(const char* name) const {
  if (module_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), name));
}

void* LoadedPlugin::ByOrdinal(int ordinal) const {
  if (module_ == nullptr) return nullptr;
  // GetProcAddress takes an ordinal in place of a name when it is packed into the low word of the
  // pointer, as this macro does.
  return reinterpret_cast<void*>(::GetProcAddress(
      static_cast<HMODULE>(module_), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}
#else
LoadedPlugin::LoadedPlugin(const std::string& morv_home) {
  if (!morv_home.empty()) setenv("MORV_HOME", morv_home.c_str(), 1);
  // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
  // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
  module_ = dlopen(SPMORV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) load_error_ = dlerror();
  // Removed even if it was not set here, so a value inherited from the environment is gone after
  // the first load.
  unsetenv("MORV_HOME");
}

LoadedPlugin::~LoadedPlugin() {
  if (module_ != nullptr) dlclose(module_);
}

void* LoadedPlugin::Symbol(const char* name) const {
  return module_ != nullptr ? dlsym(module_, name) : nullptr;
}
#endif

std::string LoadedPlugin::Pipes() const {
  // The 16 extra '#' bytes are a guard: one that has changed after the call shows a write beyond
  // the agreed size.
  std::vector<char> buf(SPMORV_PIPE_BUFFER_SIZE + 16, '#');
  auto* get_pipe = Get<void(char*)>("GetSPMORVPipe");
  if (get_pipe == nullptr) return "(no GetSPMORVPipe)";
  get_pipe(buf.data());
  for (std::size_t i = SPMORV_PIPE_BUFFER_SIZE; i < buf.size(); ++i)
    if (buf[i] != '#') return "(wrote past the agreed buffer)";
  return std::string(buf.data());
}

}  // namespace spmorv::test
