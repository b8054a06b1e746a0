/*
 * Loads the DLL from the executable's own folder and looks up its exports for the tests. The
 * module stays loaded for the lifetime of the LoadedPlugin object, so function pointers taken from
 * it must not be used after that object is destroyed. A failed load is kept as an error code, and
 * lookups then return null.
 */
#include "support/loaded_plugin.h"

#include <vector>

#include "spmorv/spmorv.h"

namespace spmorv::wintest {

const char* const kExportNames[19] = {
    "FreeSPMORVReceiveThread", "EndSPMORVReceiveThread", "GetSPMORVFailCount",
    "GetSPMORVUpCount", "SPMORVReceiveThreadIsRun", "StartSPMORVReceiveThread",
    "FreeSPMORVSendThread", "StopSPMORVSendThread", "GetSPMORVSendCount",
    "SPMORVSendThreadIsRun", "FreeSPMORVSendThreadStartingThread", "SPMORVSendThreadIsStarting",
    "StartSPMORVSendThread", "GetSPMORVVersion", "CheckSPMORVVersion",
    "GetSPMORVPipe", "SPMORVUseReceive", "SPMORVUseSend",
    "SPMORVSet"};

std::string ExecutableFolder() {
  char path[MAX_PATH + 1] = {0};
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  const auto slash = folder.find_last_of("\\/");
  // The separator is kept, so "C:\t\run.exe" gives "C:\t\" and a file name can be appended
  // directly.
  return slash == std::string::npos ? std::string(".\\") : folder.substr(0, slash + 1);
}

std::string PluginPath() { return ExecutableFolder() + "SPMORV.dll"; }

LoadedPlugin::LoadedPlugin(const std::string& morv_home) {
  if (!morv_home.empty()) ::SetEnvironmentVariableA("MORV_HOME", morv_home.c_str());
  module_ = ::LoadLibraryA(PluginPath().c_str());
  // Read at once, since the SetEnvironmentVariableA call that follows may overwrite the thread's
  // last error.
  load_error_ = module_ == nullptr ? ::GetLastError() : 0;
  ::SetEnvironmentVariableA("MORV_HOME", nullptr);
}

LoadedPlugin::~LoadedPlugin() {
  if (module_ != nullptr) ::FreeLibrary(module_);
}

FARPROC LoadedPlugin::ByName(const char* name) const {
  return module_ != nullptr ? ::GetProcAddress(module_, name) : nullptr;
}

FARPROC LoadedPlugin::ByOrdinal(int ordinal) const {
  // An ordinal travels in the low word of the name pointer, which is what MAKEINTRESOURCEA builds.
  return module_ != nullptr
             ? ::GetProcAddress(module_, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)))
             : nullptr;
}

std::string LoadedPlugin::Pipes() const {
  // The 16 extra '#' bytes are a guard: any that changed show that the export wrote beyond
  // SPMORV_PIPE_BUFFER_SIZE.
  std::vector<char> buf(SPMORV_PIPE_BUFFER_SIZE + 16, '#');
  auto* get_pipe = Get<void(char*)>("GetSPMORVPipe");
  if (get_pipe == nullptr) return "(no GetSPMORVPipe)";
  get_pipe(buf.data());
  for (std::size_t i = SPMORV_PIPE_BUFFER_SIZE; i < buf.size(); ++i)
    if (buf[i] != '#') return "(wrote past the agreed buffer)";
  return std::string(buf.data());
}

}  // namespace spmorv::wintest
