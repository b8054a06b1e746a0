// The configuration dialog export.
#include "config/morv_config.h"
#include "spmorv/spmorv.h"
#if defined(_WIN32)
#include "ui_win/channel_dialog_runner_win.h"
#else
#include "SPMORV/dialog_module.h"
#endif

extern "C" {

// Shows the channel dialog modally; returns when it has closed.
SPMORV_EXPORT void SPMORV_CDECL SPMORVSet(intptr_t hwnd, THostContext* ctx) {
  try {
#if defined(_WIN32)
    spmorv::RunChannelDialog(hwnd, ctx, spmorv::TheConfig());
#else
    spmorv::RunChannelDialogThroughModule(hwnd, ctx, spmorv::TheConfig());
#endif
  } catch (...) {
  }
}

}  // extern "C"
