#include "ui_win/host_message_box_win.h"

#include "ui_win/win_text.h"

namespace spmorv {

void WinHostMessageBox::Show(const std::string& caption, const std::string& text) {
  try {
    HWND owner = reinterpret_cast<HWND>(owner_window_);
    if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
    ::MessageBoxW(owner, WideFromGbk(text).c_str(), WideFromGbk(caption).c_str(),
                  MB_OK | (owner == nullptr ? MB_TASKMODAL : 0));
  } catch (...) {
    // The message goes to the log all the same.
  }
}

}  // namespace spmorv
