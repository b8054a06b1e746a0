// Receive-side exports: a thin shell over ReceiveSide, each export
// containing its own failures and answering its fallback.
#include "receive/receive_side.h"
#include "spmorv/spmorv.h"

using spmorv::ReceiveSide;

extern "C" {

SPMORV_EXPORT void SPMORV_CDECL StartSPMORVReceiveThread(THostContext* ctx) {
  try {
    ReceiveSide::Instance().Start(ctx);
  } catch (...) {
  }
}

SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVReceiveThreadIsRun(void) {
  try {
    return ReceiveSide::Instance().IsRun() ? 1 : 0;
  } catch (...) {
    return 1;  // an error counts as running: the host waits and asks again
  }
}

SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVUpCount(void) {
  try {
    return ReceiveSide::Instance().GetUpCount();
  } catch (...) {
    return ReceiveSide::Instance().CachedUpCount();
  }
}

SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVFailCount(void) {
  try {
    return ReceiveSide::Instance().GetFailCount();
  } catch (...) {
    return ReceiveSide::Instance().CachedFailCount();
  }
}

SPMORV_EXPORT void SPMORV_CDECL EndSPMORVReceiveThread(void) {
  try {
    ReceiveSide::Instance().Stop();
  } catch (...) {
  }
}

SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVReceiveThread(void) {
  try {
    ReceiveSide::Instance().Free();
  } catch (...) {
  }
}

}  // extern "C"
