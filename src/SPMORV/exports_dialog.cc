// The configuration dialog export.
#include "config/morv_config.h"
#include "spmorv/spmorv.h"
#if defined(_WIN32)
#include "ui_win/channel_dialog_runner_win.h"
#else
#include "ui/channel_dialog_runner.h"
#include "ui/qt_residency.h"
#endif

extern "C" {

// Shows the channel dialog modally; returns when it has closed.
SPMORV_EXPORT void SPMORV_CDECL SPMORVSet(intptr_t hwnd, THostContext* ctx) {
  try {
    spmorv::RunChannelDialog(hwnd, ctx, spmorv::TheConfig());
  } catch (...) {
  }
}

}  // extern "C"

#if !defined(_WIN32)
// The Qt libraries come in with the plug-in; they stay when it goes.
__attribute__((constructor)) static void KeepDialogToolkitResident() { spmorv::KeepQtResident(); }
#endif
