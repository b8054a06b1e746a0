/*
 * Runs the Windows dialog for one call from the host and keeps exceptions inside: one from the
 * dialog becomes an error box, and one raised while reporting is dropped.
 */
#include "ui_win/channel_dialog_runner_win.h"

#include <exception>

#include "common/service_log.h"
#include "platform/text_encoding.h"
#include "ui_win/channel_dialog_win.h"
#include "ui_win/message_boxes_win.h"
#include "ui_win/win_text.h"

namespace spmorv {

void RunChannelDialog(intptr_t owner_window, const THostContext* context, TSPMORVConfig* store) {
  if (context == nullptr) return;  // nobody to show it to or to tell
  try {
    if (store == nullptr) {
      LogError(context->Log, Gbk(u8"无法显示MORV通道配置窗口：通道配置不可用"));
      return;
    }
    HWND owner = reinterpret_cast<HWND>(owner_window);
    // A handle that no longer names a window is replaced by null, so the dialog opens without an
    // owner.
    if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
    try {
      WinChannelDialog dialog(store, context);
      dialog.ShowModal(owner);
    } catch (const std::exception& e) {
      ShowErrorBox(owner, WideFromGbk(e.what()));
    }
  } catch (...) {
    // No error leaves the export.
  }
}

}  // namespace spmorv
