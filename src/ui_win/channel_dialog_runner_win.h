// SPMORVSet's work on Windows: the channel dialog shown modally from the
// host's calling thread, owned by the host's window.
#ifndef SPMORV_UI_WIN_CHANNEL_DIALOG_RUNNER_WIN_H_
#define SPMORV_UI_WIN_CHANNEL_DIALOG_RUNNER_WIN_H_

#include <cstdint>

#include "config/morv_config.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// Shows the dialog on `store` and returns when it closes. `owner_window`
// (the host's window handle, 0 for none) owns it and is disabled while it
// is shown. Without a store the refusal goes to the context's service log.
// Never throws.
void RunChannelDialog(intptr_t owner_window, const THostContext* context, TSPMORVConfig* store);

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_CHANNEL_DIALOG_RUNNER_WIN_H_
