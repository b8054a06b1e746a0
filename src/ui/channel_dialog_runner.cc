#include "ui/channel_dialog_runner.h"

#include <QApplication>
#include <QThread>
#include <QWindow>
#include <exception>
#include <memory>

#include "platform/text_encoding.h"
#include "ui/channel_dialog.h"
#include "ui/dialog_refusal.h"
#include "ui/display_probe.h"
#include "ui/message_boxes.h"
#include "ui/qt_text.h"

namespace spmorv {
namespace {

void ShowModal(intptr_t owner_window, const THostContext* context, TSPMORVConfig* store) {
  try {
    // Declared first so that the dialog goes before its foreign owner.
    std::unique_ptr<QWindow> owner;
    if (owner_window != 0) {
      // Null where the platform has no foreign windows (offscreen).
      owner.reset(QWindow::fromWinId(static_cast<WId>(owner_window)));
    }
    TfrmMORVSet dialog(store, context);
    if (owner != nullptr) {
      dialog.winId();  // creates the native window to give it an owner
      dialog.windowHandle()->setTransientParent(owner.get());
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, FromGbk(e.what()));
  } catch (...) {
    ShowErrorBox(nullptr, Caption(u8"未知错误"));
  }
}

}  // namespace

void RunChannelDialog(intptr_t owner_window, const THostContext* context, TSPMORVConfig* store) {
  if (context == nullptr) return;  // nobody to show it to or to tell
  try {
    if (store == nullptr) {
      LogDialogRefusal(context, u8"通道配置不可用");
      return;
    }
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing != nullptr) {
      if (qobject_cast<QApplication*>(existing) == nullptr) {
        LogDialogRefusal(context, u8"进程中的Qt应用程序不支持窗口");
        return;
      }
      if (QThread::currentThread() != existing->thread()) {
        LogDialogRefusal(context, u8"只能在界面线程上显示");
        return;
      }
      ShowModal(owner_window, context, store);
      return;
    }
    if (!DisplayAvailable()) {
      LogDialogRefusal(context, u8"没有可用的显示");
      return;
    }
    // QApplication keeps references to these for its whole life.
    int argc = 1;
    char name[] = "SPMORV";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Closing a message box must not post a quit that ends the dialog.
    QApplication::setQuitOnLastWindowClosed(false);
    ShowModal(owner_window, context, store);
  } catch (...) {
    // No error leaves the export.
  }
}

}  // namespace spmorv
