// A dialog module of another ABI, as an old or mismatched package would
// leave beside the plug-in: its table must be refused unused.
#include <cstdlib>

#include "ui/ui_module_abi.h"

namespace {

void RunChannelDialog(intptr_t, const THostContext*, void*) { std::abort(); }
void ShowHostMessageBox(intptr_t, const char*, const char*) { std::abort(); }

constexpr SpmorvUiTable kTable = {SPMORV_UI_MODULE_ABI + 1, sizeof(SpmorvUiTable), &RunChannelDialog,
                                  &ShowHostMessageBox};

}  // namespace

extern "C" __attribute__((visibility("default"))) const SpmorvUiTable* SpmorvUiModule(
    const SpmorvUiCaller*) {
  return &kTable;
}
