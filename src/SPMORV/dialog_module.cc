#include "SPMORV/dialog_module.h"

#include <dlfcn.h>

#include <mutex>

#include "config/spmorv_item.h"
#include "ui/dialog_refusal.h"

namespace spmorv {
namespace {

std::mutex module_lock;
const SpmorvUiTable* module_table = nullptr;  // guarded by module_lock; set once

// The module's path beside the plug-in; the bare file name (the loader's
// search path) when the plug-in's own file cannot be found.
std::string ModulePath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&DialogModule), &info) != 0 && info.dli_fname != nullptr) {
    const std::string plugin = info.dli_fname;
    const std::string::size_type slash = plugin.rfind('/');
    if (slash != std::string::npos) return plugin.substr(0, slash + 1) + SPMORV_UI_MODULE_FILE;
  }
  return SPMORV_UI_MODULE_FILE;
}

const SpmorvUiTable* OpenModule() {
  // Never unloaded: the toolkit keeps state and threads of its own.
  void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) return nullptr;
  const auto entry = reinterpret_cast<SpmorvUiModuleEntry>(dlsym(module, SPMORV_UI_MODULE_ENTRY));
  const SpmorvUiCaller caller = {SPMORV_UI_MODULE_ABI, sizeof(SpmorvUiCaller), SPMORV_UI_BUILD_ID,
                                 sizeof(THostContext), sizeof(TSPMORVConfig), sizeof(TSPMORVItem)};
  const SpmorvUiTable* table = entry != nullptr ? entry(&caller) : nullptr;
  if (table == nullptr || table->abi != SPMORV_UI_MODULE_ABI || table->size < sizeof(SpmorvUiTable) ||
      table->run_channel_dialog == nullptr || table->show_host_message_box == nullptr) {
    dlclose(module);
    return nullptr;
  }
  return table;
}

}  // namespace

const SpmorvUiTable* DialogModule() {
  std::lock_guard<std::mutex> hold(module_lock);
  if (module_table == nullptr) module_table = OpenModule();
  return module_table;
}

void RunChannelDialogThroughModule(intptr_t owner_window, const THostContext* context,
                                   TSPMORVConfig* store) {
  if (context == nullptr) return;  // nobody to show it to or to tell
  try {
    if (store == nullptr) {
      LogDialogRefusal(context, u8"通道配置不可用");
      return;
    }
    if (const SpmorvUiTable* module = DialogModule()) {
      module->run_channel_dialog(owner_window, context, store);
      return;
    }
    LogDialogRefusal(context, u8"没有可用的显示");
  } catch (...) {
    // No error leaves the export.
  }
}

void ModuleHostMessageBox::Show(const std::string& caption, const std::string& text) {
  if (const SpmorvUiTable* module = DialogModule()) {
    module->show_host_message_box(owner_window_, caption.c_str(), text.c_str());
  }
}

}  // namespace spmorv
