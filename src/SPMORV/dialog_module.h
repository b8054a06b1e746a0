// The dialog module as the plug-in sees it: libSPMORVui.so beside the
// plug-in, opened the first time a dialog or a box is wanted. Without it
// the exports behave as they do where no display is available.
#ifndef SPMORV_SPMORV_DIALOG_MODULE_H_
#define SPMORV_SPMORV_DIALOG_MODULE_H_

#include <cstdint>
#include <string>

#include "config/morv_config.h"
#include "config/version_check.h"
#include "spmorv/host_abi.h"
#include "ui/ui_module_abi.h"

namespace spmorv {

// The module's table, or null when the module is missing, cannot be
// loaded, or comes from another build. A found module stays loaded for
// the life of the process (the toolkit it brings in cannot be unloaded);
// a missing one is looked for again at the next call.
const SpmorvUiTable* DialogModule();

// SPMORVSet's work: the dialog through the module; without the module the
// refusal goes to the context's service log, as without a display. Never
// throws.
void RunChannelDialogThroughModule(intptr_t owner_window, const THostContext* context,
                                   TSPMORVConfig* store);

// The boxes of exports without a dialog of their own, shown by the module,
// or not at all without it.
class ModuleHostMessageBox : public OkMessageBox {
 public:
  // `owner_window` is a native window id, 0 for none.
  explicit ModuleHostMessageBox(intptr_t owner_window) : owner_window_(owner_window) {}

  void Show(const std::string& caption, const std::string& text) override;

 private:
  intptr_t owner_window_;
};

}  // namespace spmorv

#endif  // SPMORV_SPMORV_DIALOG_MODULE_H_
