/*
 * Turns the prompts of the channel dialog model into modal Qt message boxes. AskYesNo, Warn and
 * Inform call ShowBox directly and ShowError gets there through ShowErrorBox, so font, default
 * button and button texts are set in one place. Texts from the model arrive as GBK and pass
 * through FromGbk, while fixed captions are UTF-8 literals.
 */
#include "ui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <utility>

#include "ui/dialog_font.h"
#include "ui/qt_text.h"

namespace spmorv {
namespace {

int ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, caption, text, buttons, owner);
  box.setFont(DialogFont());
  box.setDefaultButton(default_button);
  // Qt's own button texts are English without a translation installed.
  const std::pair<QMessageBox::StandardButton, std::u8string_view> texts[] = {
      {QMessageBox::Yes, u8"是"}, {QMessageBox::No, u8"否"}, {QMessageBox::Ok, u8"确定"}};
  for (const auto& [which, caption_text] : texts) {
    // button() returns null for a button the box was not given, so one table serves the Yes/No
    // boxes and the OK boxes.
    if (QAbstractButton* b = box.button(which)) b->setText(Caption(caption_text));
  }
  return box.exec();
}

}  // namespace

bool QtChannelDialogPrompts::AskYesNo(const std::string& text) {
  // Yes alone gives true; a box dismissed in another way counts as no.
  return ShowBox(owner_, QMessageBox::Information, Caption(u8"确认"), FromGbk(text),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void QtChannelDialogPrompts::Warn(const std::string& caption, const std::string& text) {
  ShowBox(owner_, QMessageBox::Warning, FromGbk(caption), FromGbk(text), QMessageBox::Ok,
          QMessageBox::Ok);
}

void QtChannelDialogPrompts::Inform(const std::string& caption, const std::string& text) {
  ShowBox(owner_, QMessageBox::Information, FromGbk(caption), FromGbk(text), QMessageBox::Ok,
          QMessageBox::Ok);
}

void QtChannelDialogPrompts::ShowError(const std::string& text) { ShowErrorBox(owner_, FromGbk(text)); }

void ShowErrorBox(QWidget* owner, const QString& text) {
  ShowBox(owner, QMessageBox::Critical, Caption(u8"错误"), text, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace spmorv
