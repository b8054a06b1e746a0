// Send-side exports: a thin shell over SendSide, each export containing its
// own failures and answering its fallback.
#include "send/send_side.h"
#include "spmorv/spmorv.h"

using spmorv::SendSide;

extern "C" {

// A failed start is swallowed and nothing is returned, so the host can learn the outcome only by
// polling the state exports below.
SPMORV_EXPORT void SPMORV_CDECL StartSPMORVSendThread(THostContext* ctx) {
  try {
    SendSide::Instance().Start(ctx);
  } catch (...) {
  }
}

SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsStarting(void) {
  return SendSide::Instance().IsStarting() ? 1 : 0;
}

SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThreadStartingThread(void) {
  try {
    SendSide::Instance().FreeStartingThread();
  } catch (...) {
  }
}

SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsRun(void) {
  try {
    return SendSide::Instance().IsRun() ? 1 : 0;
  } catch (...) {
    // An error counts as not running, the opposite of the receive side's answer.
    return 0;
  }
}

SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVSendCount(void) {
  try {
    return SendSide::Instance().GetSendCount();
  } catch (...) {
    // The cached count stands in for a failed read, rather than a zero.
    return SendSide::Instance().CachedSendCount();
  }
}

SPMORV_EXPORT void SPMORV_CDECL StopSPMORVSendThread(void) {
  try {
    SendSide::Instance().Stop();
  } catch (...) {
  }
}

// Must come before the library is unloaded: the unload code reclaims leftover receive workers
// only.
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThread(void) {
  try {
    SendSide::Instance().Free();
  } catch (...) {
  }
}

}  // extern "C"
