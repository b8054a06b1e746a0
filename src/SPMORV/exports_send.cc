// Send-side exports. Until the send manager exists these answer as with no
// manager: counts give the last cached total (0), is-run is false, and
// start, stop and the frees do nothing.
#include <atomic>

#include "spmorv/spmorv.h"

namespace {
std::atomic<int32_t> g_last_send_count{0};
std::atomic<SPMORV_BOOL> g_send_starting{0};
}  // namespace

extern "C" {

SPMORV_EXPORT void SPMORV_CDECL StartSPMORVSendThread(THostContext*) {
  g_last_send_count.store(0);
}
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsStarting(void) {
  return g_send_starting.load();
}
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThreadStartingThread(void) {}
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsRun(void) { return 0; }
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVSendCount(void) { return g_last_send_count.load(); }
SPMORV_EXPORT void SPMORV_CDECL StopSPMORVSendThread(void) {}
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThread(void) {}

}  // extern "C"
