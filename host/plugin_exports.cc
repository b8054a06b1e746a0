/*
 * Binds a plug-in library to typed function pointers: Load opens it and fills the pointers one by
 * one through Resolve, and Unload closes it, also from the destructor. The pointers are usable
 * only after Load has returned true and until Unload, which resets the handle but leaves them as
 * they are.
 */
#include "plugin_exports.h"

#include <dlfcn.h>

namespace spmorv::host {
namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F* out, std::string* error) {
  void* sym = dlsym(handle, name);
  if (sym == nullptr) {
    *error = std::string("export not found: ") + name;
    return false;
  }
  *out = reinterpret_cast<F>(sym);
  return true;
}

}  // namespace

PluginExports::~PluginExports() { Unload(); }

void PluginExports::Unload() {
  // The null check lets Unload run twice, as when the destructor follows an explicit call.
  if (handle != nullptr) dlclose(handle);
  handle = nullptr;
}

bool PluginExports::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here rather than at a later call. The old handle is
  // overwritten, so call Unload before loading again.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "dlopen failed";
    return false;
  }
  // The chain stops at the first missing export, so the error names that one and later pointers
  // keep their values; the library stays open until Unload.
  return Resolve(handle, "FreeSPMORVReceiveThread", &FreeReceive, error) &&
         Resolve(handle, "EndSPMORVReceiveThread", &EndReceive, error) &&
         Resolve(handle, "GetSPMORVFailCount", &FailCount, error) &&
         Resolve(handle, "GetSPMORVUpCount", &UpCount, error) &&
         Resolve(handle, "SPMORVReceiveThreadIsRun", &ReceiveIsRun, error) &&
         Resolve(handle, "StartSPMORVReceiveThread", &StartReceive, error) &&
         Resolve(handle, "FreeSPMORVSendThread", &FreeSend, error) &&
         Resolve(handle, "StopSPMORVSendThread", &StopSend, error) &&
         Resolve(handle, "GetSPMORVSendCount", &SendCount, error) &&
         Resolve(handle, "SPMORVSendThreadIsRun", &SendIsRun, error) &&
         Resolve(handle, "FreeSPMORVSendThreadStartingThread", &FreeStarting, error) &&
         Resolve(handle, "SPMORVSendThreadIsStarting", &SendIsStarting, error) &&
         Resolve(handle, "StartSPMORVSendThread", &StartSend, error) &&
         Resolve(handle, "GetSPMORVVersion", &Version, error) &&
         Resolve(handle, "CheckSPMORVVersion", &CheckVersion, error) &&
         Resolve(handle, "GetSPMORVPipe", &Pipes, error) &&
         Resolve(handle, "SPMORVUseReceive", &UseReceive, error) &&
         Resolve(handle, "SPMORVUseSend", &UseSend, error) &&
         Resolve(handle, "SPMORVSet", &ConfigDialog, error);
}

}  // namespace spmorv::host
