/*
 * Puts the channel dialog model's questions and notices on screen as blocking message boxes owned
 * by the window last given to SetOwner, converting the model's GBK text to wide characters on the
 * way.
 */
#include "ui_win/message_boxes_win.h"

#include "ui_win/win_text.h"

namespace spmorv {

bool WinChannelDialogPrompts::AskYesNo(const std::string& text) {
  // Only the Yes button gives true; a box that fails to open returns 0 and so counts as No.
  return ::MessageBoxW(owner_, WideFromGbk(text).c_str(), Caption(u8"确认").c_str(),
                       MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void WinChannelDialogPrompts::Warn(const std::string& caption, const std::string& text) {
  ::MessageBoxW(owner_, WideFromGbk(text).c_str(), WideFromGbk(caption).c_str(),
                MB_OK | MB_ICONWARNING);
}

void WinChannelDialogPrompts::Inform(const std::string& caption, const std::string& text) {
  ::MessageBoxW(owner_, WideFromGbk(text).c_str(), WideFromGbk(caption).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

void WinChannelDialogPrompts::ShowError(const std::string& text) {
  ShowErrorBox(owner_, WideFromGbk(text));
}

void ShowErrorBox(HWND owner, const std::wstring& text) {
  ::MessageBoxW(owner, text.c_str(), Caption(u8"错误").c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace spmorv
