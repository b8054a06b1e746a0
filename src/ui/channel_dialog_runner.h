// SPMORVSet's work: the channel dialog shown modally from a plain host
// thread, with or without a Qt application in the process.
#ifndef SPMORV_UI_CHANNEL_DIALOG_RUNNER_H_
#define SPMORV_UI_CHANNEL_DIALOG_RUNNER_H_

#include <cstdint>

#include "config/morv_config.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// Shows the dialog on `store` and returns when it closes. Without a Qt
// application in the process one is made for the dialog and destroyed
// right after, so no Qt object outlives the call. Where no dialog can be
// shown (no display, or a Qt application that cannot host widgets here),
// the refusal goes to the context's service log and nothing else happens.
// `owner_window` (a native window id, 0 for none) becomes the dialog's
// owner where the platform supports foreign windows. Never throws.
void RunChannelDialog(intptr_t owner_window, const THostContext* context, TSPMORVConfig* store);

}  // namespace spmorv

#endif  // SPMORV_UI_CHANNEL_DIALOG_RUNNER_H_
