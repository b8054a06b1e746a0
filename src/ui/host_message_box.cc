#include "ui/host_message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWindow>
#include <memory>

#include "ui/dialog_font.h"
#include "ui/display_probe.h"
#include "ui/qt_text.h"

namespace spmorv {

void QtHostMessageBox::ShowModal(const std::string& caption, const std::string& text) {
  // Declared first so that the box goes before its foreign owner.
  std::unique_ptr<QWindow> owner;
  if (owner_window_ != 0) {
    // Null where the platform has no foreign windows (offscreen).
    owner.reset(QWindow::fromWinId(static_cast<WId>(owner_window_)));
  }
  QMessageBox box(QMessageBox::NoIcon, FromGbk(caption), FromGbk(text), QMessageBox::Ok);
  box.setFont(DialogFont());
  // Qt's own button texts are English without a translation installed.
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(Caption(u8"确定"));
  if (owner != nullptr) {
    box.winId();  // creates the native window to give it an owner
    box.windowHandle()->setTransientParent(owner.get());
  }
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void QtHostMessageBox::Show(const std::string& caption, const std::string& text) {
  try {
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing != nullptr) {
      if (qobject_cast<QApplication*>(existing) == nullptr) return;
      if (QThread::currentThread() != existing->thread()) return;
      ShowModal(caption, text);
      return;
    }
    // Qt ends the process when its platform finds no display.
    if (!DisplayAvailable()) return;
    // QApplication keeps references to these for its whole life.
    int argc = 1;
    char name[] = "SPMORV";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ShowModal(caption, text);
  } catch (...) {
    // The message goes to the log all the same.
  }
}

}  // namespace spmorv
