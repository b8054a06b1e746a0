// The plug-in's 19 exports, resolved by name from the loaded library the
// way the SMS platform resolves them.
#ifndef SPMORV_HOST_PLUGIN_EXPORTS_H_
#define SPMORV_HOST_PLUGIN_EXPORTS_H_

#include <string>

#include "spmorv/spmorv.h"

namespace spmorv::host {

struct PluginExports {
  PluginExports() = default;
  ~PluginExports();  // unloads the library
  PluginExports(const PluginExports&) = delete;
  PluginExports& operator=(const PluginExports&) = delete;

  // dlopen, then every export by name; false with the reason in *error.
  bool Load(const std::string& path, std::string* error);
  // dlclose; a later Load loads the library afresh (it reads MORV.ini
  // again) once nothing else holds it.
  void Unload();

  void* handle = nullptr;
  decltype(&FreeSPMORVReceiveThread) FreeReceive = nullptr;
  decltype(&EndSPMORVReceiveThread) EndReceive = nullptr;
  decltype(&GetSPMORVFailCount) FailCount = nullptr;
  decltype(&GetSPMORVUpCount) UpCount = nullptr;
  decltype(&SPMORVReceiveThreadIsRun) ReceiveIsRun = nullptr;
  decltype(&StartSPMORVReceiveThread) StartReceive = nullptr;
  decltype(&FreeSPMORVSendThread) FreeSend = nullptr;
  decltype(&StopSPMORVSendThread) StopSend = nullptr;
  decltype(&GetSPMORVSendCount) SendCount = nullptr;
  decltype(&SPMORVSendThreadIsRun) SendIsRun = nullptr;
  decltype(&FreeSPMORVSendThreadStartingThread) FreeStarting = nullptr;
  decltype(&SPMORVSendThreadIsStarting) SendIsStarting = nullptr;
  decltype(&StartSPMORVSendThread) StartSend = nullptr;
  decltype(&GetSPMORVVersion) Version = nullptr;
  decltype(&CheckSPMORVVersion) CheckVersion = nullptr;
  decltype(&GetSPMORVPipe) Pipes = nullptr;
  decltype(&SPMORVUseReceive) UseReceive = nullptr;
  decltype(&SPMORVUseSend) UseSend = nullptr;
  decltype(&SPMORVSet) ConfigDialog = nullptr;
};

}  // namespace spmorv::host

#endif  // SPMORV_HOST_PLUGIN_EXPORTS_H_
