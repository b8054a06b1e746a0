// The dialog module's entry (libSPMORVui.so): the channel dialog and the
// host's message boxes, for a plug-in of the same build.
#include <cstring>

#include "config/morv_config.h"
#include "config/spmorv_item.h"
#include "ui/channel_dialog_runner.h"
#include "ui/host_message_box.h"
#include "ui/ui_module_abi.h"

namespace {

// The store crosses the module border as void*; the cast relies on SameBuild having compared the
// build identity and the object sizes.
void RunChannelDialog(intptr_t owner_window, const THostContext* context, void* store) {
  spmorv::RunChannelDialog(owner_window, context, static_cast<spmorv::TSPMORVConfig*>(store));
}

void ShowHostMessageBox(intptr_t owner_window, const char* caption, const char* text) {
  try {
    spmorv::QtHostMessageBox(owner_window).Show(caption != nullptr ? caption : "",
                                                text != nullptr ? text : "");
  } catch (...) {
    // The caller has logged the message already.
  }
}

// Constant static data: the pointer handed out stays valid while the module is loaded, and the
// caller has nothing to free.
constexpr SpmorvUiTable kTable = {SPMORV_UI_MODULE_ABI, sizeof(SpmorvUiTable), &RunChannelDialog,
                                  &ShowHostMessageBox};

// The order matters: `abi` and `size` are checked before the later members are read, so a caller
// with a shorter structure is turned away without reading past its end. strcmp likewise runs after
// the null check.
bool SameBuild(const SpmorvUiCaller& caller) {
  return caller.abi == SPMORV_UI_MODULE_ABI && caller.size >= sizeof(SpmorvUiCaller) &&
         caller.build != nullptr && std::strcmp(caller.build, SPMORV_UI_BUILD_ID) == 0 &&
         caller.context_size == sizeof(THostContext) &&
         caller.store_size == sizeof(spmorv::TSPMORVConfig) &&
         caller.record_size == sizeof(spmorv::TSPMORVItem);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const SpmorvUiTable* SpmorvUiModule(
    const SpmorvUiCaller* caller) {
  return caller != nullptr && SameBuild(*caller) ? &kTable : nullptr;
}
