// The channel configuration dialog (form TfrmMORVSet) as a native Win32
// dialog over ChannelDialogModel: the same captions and geometry as the
// other views, every control at its pixel position, 宋体 at 12 pixels.
#ifndef SPMORV_UI_WIN_CHANNEL_DIALOG_WIN_H_
#define SPMORV_UI_WIN_CHANNEL_DIALOG_WIN_H_

#include <windows.h>

#include <string>
#include <vector>

#include "config/channel_dialog_model.h"
#include "ui_win/message_boxes_win.h"

namespace spmorv {

// Control identifiers (GetDlgItem); the names are the form's control names.
enum ChannelDialogControl : int {
  kLbPipe = 1001,
  kBtnAdd,
  kBtnDel,
  kEdtDBStr,
  kBtnDBSet,
  kEdtPipeName,
  kEdtPipeNO,
  kEdtbranchcode,
  kEdtQueueMax,
  kEdtFetchCnt,
  kEdtThreadCnt,
  kEdtFetchSep,
  kEdtProductID,
  kEdtSourceNum,
  kRball,
  kRbnote,
  kRbother,
  kChkSendMobile,
  kChkSendUnicome,
  kChkSendTelecom,
  kChkSCommM,
  kChkSLongM,
  kChkSCommU,
  kChkSLongU,
  kChkSCommT,
  kChkSLongT,
  kChkUseSend,
  kChkUseReceive,
  kBtnOK,
  kBtnCancel = IDCANCEL,
};

class WinChannelDialog {
 public:
  // Opens on copies of `store`'s records; `context` is read on OK.
  WinChannelDialog(TSPMORVConfig* store, const THostContext* context);
  ~WinChannelDialog();
  WinChannelDialog(const WinChannelDialog&) = delete;
  WinChannelDialog& operator=(const WinChannelDialog&) = delete;

  // Shows the dialog modally, owned by `owner` (may be null); true when it
  // closed with OK.
  bool ShowModal(HWND owner);

  // The dialog window while it is shown.
  HWND Window() const { return window_; }

 private:
  struct TextField {
    int id;
    std::string ChannelFields::*field;
  };
  struct FlagField {
    int id;
    bool ChannelFields::*field;
  };
  struct LongPair {
    int normal;
    int long_messages;
    bool ChannelFields::*field;
  };

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);

  void BuildControls();
  HWND AddControl(const wchar_t* window_class, const std::wstring& text, DWORD style, int id,
                  int x, int y, int width, int height, DWORD ex_style = 0);
  void AddLabel(std::u8string_view text, int x, int y);
  void AddGroup(std::u8string_view text, int x, int y, int width, int height);
  HWND AddEdit(int id, int x, int y, int width, DWORD style = 0);
  void AddButton(int id, std::u8string_view text, int x, int y, int width, int height);
  void AddCheck(int id, std::u8string_view text, int x, int y, bool radio);
  void PlaceWindow();

  void ShowList();
  void ShowFields();
  void ShowConnection();
  void CheckRadio(int id, bool checked);

  void OnSelectionChanged();
  void OnDataLink();
  void OnOk();

  HWND Item(int id) const { return ::GetDlgItem(window_, id); }
  bool Checked(int id) const;

  WinChannelDialogPrompts prompts_;
  ChannelDialogModel model_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HICON icon_ = nullptr;
  HICON db_icon_ = nullptr;
  POINT origin_{};                // where the group being built starts
  bool showing_ = false;          // controls are being filled from the model
  std::string connection_shown_;  // the real text behind the masked field
  std::vector<TextField> text_fields_;
  std::vector<FlagField> flag_fields_;
  std::vector<LongPair> long_pairs_;
};

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_CHANNEL_DIALOG_WIN_H_
