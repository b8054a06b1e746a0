// The channel dialog's modal boxes, as standard Qt message boxes owned by
// the dialog.
#ifndef SPMORV_UI_MESSAGE_BOXES_H_
#define SPMORV_UI_MESSAGE_BOXES_H_

#include <QWidget>
#include <string>

#include "config/channel_dialog_model.h"

namespace spmorv {

class QtChannelDialogPrompts : public ChannelDialogPrompts {
 public:
  explicit QtChannelDialogPrompts(QWidget* owner) : owner_(owner) {}

  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  void Inform(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;

 private:
  QWidget* owner_;
};

// The platform's standard error message, for errors outside the model.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace spmorv

#endif  // SPMORV_UI_MESSAGE_BOXES_H_
