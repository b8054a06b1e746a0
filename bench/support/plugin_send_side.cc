/*
 * Loads the plug-in library and resolves its send-side exports into typed function pointers, so a
 * missing export fails at construction and not at the first call.
 */
#include "support/plugin_send_side.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <stdexcept>

namespace spmorv::bench {
namespace {

template <typename F>
F* Export(void* plugin, const char* name) {
  // dlsym returns an untyped address, so F must match the plug-in's real signature; the compiler
  // cannot check it.
  void* f = dlsym(plugin, name);
  if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
  return reinterpret_cast<F*>(f);
}

void* Load(const std::string& library, const std::string& morv_home) {
  // Set before dlopen, so code that runs while the library loads already sees the folder; the 1
  // replaces an inherited value.
  setenv("MORV_HOME", morv_home.c_str(), 1);
  void* plugin = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) throw std::runtime_error(dlerror());
  return plugin;
}

}  // namespace

PluginSendSide::PluginSendSide(const std::string& library, const std::string& morv_home) {
  void* plugin = Load(library, morv_home);
  start = Export<void(THostContext*)>(plugin, "StartSPMORVSendThread");
  starting = Export<SPMORV_BOOL()>(plugin, "SPMORVSendThreadIsStarting");
  free_start = Export<void()>(plugin, "FreeSPMORVSendThreadStartingThread");
  is_run = Export<SPMORV_BOOL()>(plugin, "SPMORVSendThreadIsRun");
  count = Export<int32_t()>(plugin, "GetSPMORVSendCount");
  stop = Export<void()>(plugin, "StopSPMORVSendThread");
  free_side = Export<void()>(plugin, "FreeSPMORVSendThread");
}

}  // namespace spmorv::bench
