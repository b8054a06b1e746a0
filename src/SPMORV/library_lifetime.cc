// Library load and unload. Loading creates the configuration object, which
// reads MORV.ini; nothing else happens: no thread, no database, no log
// line. Unloading frees it without saving. The host stops and frees both
// sides through the exports before it unloads us; the only threads waited
// for here are receive workers that a free left running (they were asked
// to stop then), and no thread is ever joined from a static destructor.
#include "config/morv_config.h"
#include "receive/receive_side.h"

namespace {

void LibraryAttach() {
  try {
    spmorv::SetTheConfig(new spmorv::TSPMORVConfig(spmorv::TSPMORVConfig::DefaultIniPath()));
  } catch (...) {
    // Without a configuration object every export answers its fallback.
    spmorv::SetTheConfig(nullptr);
  }
}

void LibraryDetach() {
  // Receive workers a free left running still use their channel records:
  // they end before the configuration goes.
  try {
    spmorv::ReceiveSide::Instance().ReclaimOrphans();
  } catch (...) {
  }
  spmorv::TSPMORVConfig* config = spmorv::TheConfig();
  spmorv::SetTheConfig(nullptr);
  delete config;
}

}  // namespace

#if defined(_WIN32)
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) LibraryAttach();
  if (reason == DLL_PROCESS_DETACH) LibraryDetach();
  return TRUE;
}
#else
__attribute__((constructor)) static void SpmorvLoad() { LibraryAttach(); }
__attribute__((destructor)) static void SpmorvUnload() { LibraryDetach(); }
#endif
