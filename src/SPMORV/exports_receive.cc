// Receive-side exports. Until the receive manager exists these answer as
// with no manager: counts give the last cached totals (0), is-run is false,
// and start, end and free do nothing.
#include <atomic>

#include "spmorv/spmorv.h"

namespace {
std::atomic<int32_t> g_last_up_count{0};
std::atomic<int32_t> g_last_fail_count{0};
}  // namespace

extern "C" {

SPMORV_EXPORT void SPMORV_CDECL StartSPMORVReceiveThread(THostContext*) {}
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVReceiveThreadIsRun(void) { return 0; }
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVUpCount(void) { return g_last_up_count.load(); }
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVFailCount(void) { return g_last_fail_count.load(); }
SPMORV_EXPORT void SPMORV_CDECL EndSPMORVReceiveThread(void) {}
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVReceiveThread(void) {}

}  // extern "C"
