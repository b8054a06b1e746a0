// The channel dialog's modal boxes, as standard Qt message boxes owned by
// the dialog.
#ifndef SPMORV_UI_MESSAGE_BOXES_H_
#define SPMORV_UI_MESSAGE_BOXES_H_

#include <QWidget>
#include <functional>
#include <string>
#include <utility>

#include "config/channel_dialog_model.h"

namespace spmorv {

class QtChannelDialogPrompts : public ChannelDialogPrompts {
 public:
  // `show_selection` shows the model's list and fields in the dialog.
  QtChannelDialogPrompts(QWidget* owner, std::function<void()> show_selection)
      : owner_(owner), show_selection_(std::move(show_selection)) {}

  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  void Inform(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowSelection() override { show_selection_(); }

 private:
  QWidget* owner_;
  std::function<void()> show_selection_;
};

// The platform's standard error message, for errors outside the model.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace spmorv

#endif  // SPMORV_UI_MESSAGE_BOXES_H_
