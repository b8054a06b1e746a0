// The channel dialog's modal boxes, as standard message boxes owned by the
// dialog.
#ifndef SPMORV_UI_WIN_MESSAGE_BOXES_WIN_H_
#define SPMORV_UI_WIN_MESSAGE_BOXES_WIN_H_

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "config/channel_dialog_model.h"

namespace spmorv {

class WinChannelDialogPrompts : public ChannelDialogPrompts {
 public:
  // `show_selection` shows the model's list and fields in the dialog.
  explicit WinChannelDialogPrompts(std::function<void()> show_selection)
      : show_selection_(std::move(show_selection)) {}

  void SetOwner(HWND owner) { owner_ = owner; }

  bool AskYesNo(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  void Inform(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowSelection() override { show_selection_(); }

 private:
  HWND owner_ = nullptr;
  std::function<void()> show_selection_;
};

// The platform's standard error message, for errors outside the model.
void ShowErrorBox(HWND owner, const std::wstring& text);

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_MESSAGE_BOXES_WIN_H_
