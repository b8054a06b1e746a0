/*
 * Shows the channel settings in a Win32 dialog made without resources: ShowModal opens an empty
 * in-memory template and WM_INITDIALOG fills it through BuildControls. The model holds the data
 * and the controls are a view of it. OnCommand writes edits and clicks into model_.Fields(), while
 * ShowList and ShowFields copy the model back. Setting an edit's text raises the same EN_CHANGE as
 * typing, so `showing_` is set during such updates and OnCommand ignores them. The connection
 * string appears with its passwords masked, and connection_shown_ keeps the real text.
 */
#include "ui_win/channel_dialog_win.h"

#include <shellapi.h>

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "config/odbc_connection_fields.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui_win/odbc_prompt_win.h"
#include "ui_win/win_text.h"

namespace spmorv {
namespace {

// Client area in pixels, without the frame, which PlaceWindow adds. The positions in BuildControls
// are laid out inside it.
constexpr int kClientWidth = 449;
constexpr int kClientHeight = 584;
constexpr int kEditHeight = 20;
// The filter and the previous procedure hang on the edit itself as window properties, so one
// FilteredEditProc serves several edits.
constexpr wchar_t kFilterProperty[] = L"SpmorvKeyFilter";
constexpr wchar_t kOldProcProperty[] = L"SpmorvOldProc";

using Accepts = bool (*)(char32_t typed);

// An edit's window procedure with a key filter in front: typed characters
// the filter refuses never reach the edit. Pasted text is not filtered.
LRESULT CALLBACK FilteredEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  // Read before the WM_NCDESTROY branch removes the property, so that last message still reaches
  // the edit's own procedure.
  const auto old_proc = reinterpret_cast<WNDPROC>(::GetPropW(edit, kOldProcProperty));
  if (message == WM_CHAR) {
    // Backspace and Ctrl shortcuts also arrive as WM_CHAR (Backspace is 8, Ctrl+C is 3), so a
    // filter has to accept those codes for them to work.
    const auto accepts = reinterpret_cast<Accepts>(::GetPropW(edit, kFilterProperty));
    if (accepts != nullptr && !accepts(static_cast<char32_t>(wparam))) return 0;
  } else if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc));
    ::RemovePropW(edit, kFilterProperty);
    ::RemovePropW(edit, kOldProcProperty);
  }
  return ::CallWindowProcW(old_proc, edit, message, wparam, lparam);
}

void InstallKeyFilter(HWND edit, Accepts accepts) {
  ::SetPropW(edit, kFilterProperty, reinterpret_cast<HANDLE>(accepts));
  // The previous procedure is known from this call's result, so its property follows at once. Both
  // happen on the dialog's thread, with no message handled in between.
  const LONG_PTR old_proc = ::SetWindowLongPtrW(edit, GWLP_WNDPROC,
                                                reinterpret_cast<LONG_PTR>(FilteredEditProc));
  ::SetPropW(edit, kOldProcProperty, reinterpret_cast<HANDLE>(old_proc));
}

// This module, for the dialog's instance.
HINSTANCE ThisModule() {
  // Looked up by the address of this function, because a null name would give the host's
  // executable. The unchanged reference count means there is nothing to release.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// An in-memory dialog template without controls: they are made at their
// pixel positions when the dialog starts.
std::vector<DWORD> DialogTemplate(const std::wstring& caption) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // Points into `words` and must not be used after the first push_back below, which may move the
  // storage.
  auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t->dwExtendedStyle = 0;
  t->cdit = 0;
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  for (wchar_t c : caption) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
  // A template has to start on a DWORD boundary, so the words are copied into DWORDs, rounded up.
  // The header takes 9 words; with a caption of 8 characters, its zero and the two empty entries
  // that makes 20 words, or 10 DWORDs.
  std::vector<DWORD> aligned((words.size() + 1) / 2, 0);
  std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
  return aligned;
}

}  // namespace

// The callback lets the prompts refresh the list and the fields from the model. It captures `this`
// and the model is given the address of `prompts_`, so the object must stay where it was built.
WinChannelDialog::WinChannelDialog(TSPMORVConfig* store, const THostContext* context)
    : prompts_([this] {
        ShowList();
        ShowFields();
      }),
      model_(store, context, &prompts_) {}

// The window lives within ShowModal, so the controls that use the font and the icons are gone by
// now.
WinChannelDialog::~WinChannelDialog() {
  if (font_ != nullptr) ::DeleteObject(font_);
  if (icon_ != nullptr) ::DestroyIcon(icon_);
  if (db_icon_ != nullptr) ::DestroyIcon(db_icon_);
}

bool WinChannelDialog::ShowModal(HWND owner) {
  const std::vector<DWORD> dialog = DialogTemplate(Caption(u8"MORV通道配置"));
  // Returns after the window is destroyed. IDOK comes from OnOk after a successful save; a cancel
  // or a dialog that could not be created gives false.
  const INT_PTR result = ::DialogBoxIndirectParamW(
      ThisModule(), reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()), owner, DialogProc,
      reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  prompts_.SetOwner(nullptr);
  return result == IDOK;
}

INT_PTR CALLBACK WinChannelDialog::DialogProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  auto* self = reinterpret_cast<WinChannelDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (message == WM_INITDIALOG) {
    // ShowModal passed `this` as the parameter. It is stored in the window for later messages, and
    // window_ is set before OnMessage because the controls are created as its children.
    self = reinterpret_cast<WinChannelDialog*>(lparam);
    ::SetWindowLongPtrW(window, DWLP_USER, lparam);
    self->window_ = window;
    self->prompts_.SetOwner(window);
  }
  // Messages that come before WM_INITDIALOG find no object yet and are left to the default
  // handling.
  if (self == nullptr) return FALSE;
  // No error may unwind through the system's frames.
  try {
    return self->OnMessage(message, wparam, lparam);
  } catch (const std::exception& e) {
    ShowErrorBox(window, WideFromGbk(e.what()));
  } catch (...) {
    ShowErrorBox(window, Caption(u8"未知错误"));
  }
  return TRUE;
}

INT_PTR WinChannelDialog::OnMessage(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      BuildControls();
      ShowList();
      ShowFields();
      PlaceWindow();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

void WinChannelDialog::OnCommand(int id, int code) {
  // The list is told apart by id first, because notification codes overlap between control
  // classes: LBN_SELCHANGE and BN_PAINT are both 1.
  if (id == kLbPipe) {
    if (code == LBN_SELCHANGE && !showing_) OnSelectionChanged();
    return;
  }
  if (code == EN_CHANGE) {
    if (showing_) return;
    if (id == kEdtDBStr) {
      // The field holds masks where passwords belong, so the text is completed from
      // connection_shown_, the string those masks stand for, before it goes to the model.
      model_.Fields().conn_str = RestoreMaskedPasswords(WindowTextGbk(Item(id)), connection_shown_);
      return;
    }
    for (const TextField& t : text_fields_)
      if (t.id == id) model_.Fields().*t.field = WindowTextGbk(Item(id));
    return;
  }
  // A password typed into the field is hidden once the field is left.
  if (code == EN_KILLFOCUS && id == kEdtDBStr) {
    ShowConnection();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kBtnAdd:
      model_.Add();
      ShowList();
      ShowFields();
      return;
    case kBtnDel:
      model_.Delete();
      ShowList();
      ShowFields();
      return;
    case kBtnDBSet:
      OnDataLink();
      return;
    case kBtnOK:
      OnOk();
      return;
    case kBtnCancel:
      ::EndDialog(window_, IDCANCEL);
      return;
    case kRball:
    case kRbnote:
    case kRbother:
      // These radio buttons do not change their own marks, so a click sets one and clears the
      // other two.
      CheckRadio(kRball, id == kRball);
      CheckRadio(kRbnote, id == kRbnote);
      CheckRadio(kRbother, id == kRbother);
      model_.Fields().send_type = id == kRball     ? SendTypeChoice::kMixed
                                  : id == kRbnote ? SendTypeChoice::kAnnouncementsOnly
                                                  : SendTypeChoice::kOthersOnly;
      return;
    default:
      break;
  }
  // IDOK (Enter in an edit) presses nothing.
  for (const LongPair& p : long_pairs_) {
    if (id != p.normal && id != p.long_messages) continue;
    CheckRadio(p.normal, id == p.normal);
    CheckRadio(p.long_messages, id == p.long_messages);
    // One flag covers the pair: a click on `long_messages` stores true, one on `normal` stores
    // false.
    model_.Fields().*p.field = id == p.long_messages;
    return;
  }
  // An automatic check box has already toggled when the click is reported, so its present state is
  // the new value.
  for (const FlagField& f : flag_fields_)
    if (f.id == id) model_.Fields().*f.field = Checked(id);
}

// Takes client coordinates and does not add origin_; the other Add helpers do that, except
// AddGroup. A failure is thrown up to DialogProc, which shows it in an error box.
HWND WinChannelDialog::AddControl(const wchar_t* window_class, const std::wstring& text,
                                  DWORD style, int id, int x, int y, int width, int height,
                                  DWORD ex_style) {
  HWND control = ::CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | style, x, y,
                                   width, height, window_, reinterpret_cast<HMENU>(
                                                               static_cast<INT_PTR>(id)),
                                   ThisModule(), nullptr);
  if (control == nullptr) throw std::runtime_error("cannot create a control of the dialog");
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

namespace {

// The size of `text` in `font`, as a label that fits its text.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  // The size used when no device context can be had: no width, 12 pixels high.
  SIZE size{0, 12};
  HDC dc = ::GetDC(window);
  if (dc == nullptr) return size;
  HGDIOBJ old = ::SelectObject(dc, font);
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size;
}

}  // namespace

void WinChannelDialog::AddLabel(std::u8string_view text, int x, int y) {
  const std::wstring caption = Caption(text);
  const SIZE size = TextSize(window_, font_, caption);
  AddControl(L"STATIC", caption, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, -1, origin_.x + x,
             origin_.y + y, size.cx, size.cy);
}

// The frame is just a drawn box and not the parent of what it surrounds. It moves origin_ instead,
// so later positions count from its corner: an edit at (87, 20) in a group at (12, 104) lands at
// (99, 124).
void WinChannelDialog::AddGroup(std::u8string_view text, int x, int y, int width, int height) {
  AddControl(L"BUTTON", Caption(text), WS_VISIBLE | BS_GROUPBOX, -1, x, y, width, height);
  origin_ = {x, y};
}

HWND WinChannelDialog::AddEdit(int id, int x, int y, int width, DWORD style) {
  return AddControl(L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | style, id,
                    origin_.x + x, origin_.y + y, width, kEditHeight, WS_EX_CLIENTEDGE);
}

void WinChannelDialog::AddButton(int id, std::u8string_view text, int x, int y, int width,
                                 int height) {
  AddControl(L"BUTTON", Caption(text), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, id,
             origin_.x + x, origin_.y + y, width, height);
}

void WinChannelDialog::AddCheck(int id, std::u8string_view text, int x, int y, bool radio) {
  const std::wstring caption = Caption(text);
  const SIZE size = TextSize(window_, font_, caption);
  // The box and the gap before the text, as the system draws them.
  const int box = ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
  // Radio buttons are of the manual kind. Automatic ones would need WS_GROUP marks to separate the
  // sets, so OnCommand moves the marks. The height is at least 16 pixels, however low the text is.
  AddControl(L"BUTTON", caption,
             WS_VISIBLE | WS_TABSTOP | (radio ? BS_RADIOBUTTON : BS_AUTOCHECKBOX), id,
             origin_.x + x, origin_.y + y, size.cx + box + 2, size.cy > 16 ? size.cy : 16);
}

void WinChannelDialog::BuildControls() {
  // A negative height asks for characters of 12 pixels rather than a line cell of that size. The
  // font must exist before the first control, since AddControl assigns it and labels are measured
  // with it.
  font_ = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, Caption(u8"宋体").c_str());
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // The name is appended directly, so the folder has to end with a separator. Without the file, or
  // when it cannot be loaded, the dialog simply has no icon of its own.
  const std::string icon = HostExecutableFolder() + "rkico.ico";
  if (FileExists(icon)) {
    icon_ = static_cast<HICON>(::LoadImageA(nullptr, icon.c_str(), IMAGE_ICON, 0, 0,
                                            LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (icon_ != nullptr) {
      ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
  }

  origin_ = {};
  AddLabel(u8"通道列表", 13, 8);
  AddControl(L"LISTBOX", L"",
             WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, kLbPipe,
             12, 24, 345, 68, WS_EX_CLIENTEDGE);
  AddButton(kBtnAdd, u8"新建通道", 360, 25, 75, 25);
  AddButton(kBtnDel, u8"删除通道", 360, 57, 75, 25);

  AddGroup(u8"基本信息", 12, 104, 421, 177);
  AddLabel(u8"数据库连接", 10, 24);
  AddEdit(kEdtDBStr, 87, 20, 292);
  ::ExtractIconExW(L"shell32.dll", 9, nullptr, &db_icon_, 1);
  // BS_ICON has to be chosen at creation, so the icon is fetched first; without one the button
  // reads "...". AddControl does not know origin_, hence the sums here: 12 + 382 = 394 and 104 +
  // 17 = 121.
  HWND db_set = AddControl(L"BUTTON", db_icon_ != nullptr ? L"" : L"...",
                           WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON |
                               (db_icon_ != nullptr ? BS_ICON : 0),
                           kBtnDBSet, origin_.x + 382, origin_.y + 17, 25, 25);
  if (db_icon_ != nullptr)
    ::SendMessageW(db_set, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(db_icon_));
  AddLabel(u8"通道名称", 10, 49);
  AddEdit(kEdtPipeName, 87, 45, 292);
  AddLabel(u8"通道编号", 10, 75);
  AddEdit(kEdtPipeNO, 87, 70, 85, ES_READONLY);
  AddLabel(u8"部门ID", 180, 75);
  HWND branch = AddEdit(kEdtbranchcode, 294, 70, 85);
  ::SendMessageW(branch, EM_SETLIMITTEXT, 200, 0);
  AddLabel(u8"发送队列峰值", 10, 100);
  AddEdit(kEdtQueueMax, 87, 96, 85);
  AddLabel(u8"一次取待发短信数量", 180, 101);
  AddEdit(kEdtFetchCnt, 294, 96, 85);
  AddLabel(u8"发送线程数量", 10, 126);
  AddEdit(kEdtThreadCnt, 87, 123, 85);
  AddLabel(u8"发送扫描间隔", 180, 126);
  AddEdit(kEdtFetchSep, 294, 122, 85);
  AddLabel(u8"分", 384, 126);
  AddLabel(u8"产品编号", 10, 152);
  AddEdit(kEdtProductID, 87, 147, 85);
  AddLabel(u8"来源编码", 180, 152);
  AddEdit(kEdtSourceNum, 294, 148, 85);
  for (int id : {kEdtbranchcode, kEdtQueueMax, kEdtFetchCnt, kEdtThreadCnt, kEdtFetchSep,
                 kEdtProductID}) {
    InstallKeyFilter(Item(id), NumberEditAccepts);
  }
  InstallKeyFilter(Item(kEdtSourceNum), SourceNumEditAccepts);
  // Ties each edit to its member for both directions, OnCommand and ShowFields. kEdtPipeNO is
  // missing because it is read-only, and kEdtDBStr because its masked text needs separate
  // handling.
  text_fields_ = {{kEdtPipeName, &ChannelFields::pipe_name},
                  {kEdtbranchcode, &ChannelFields::branchcode},
                  {kEdtQueueMax, &ChannelFields::queue_max},
                  {kEdtFetchCnt, &ChannelFields::fetch_cnt},
                  {kEdtThreadCnt, &ChannelFields::thread_cnt},
                  {kEdtFetchSep, &ChannelFields::fetch_sep},
                  {kEdtProductID, &ChannelFields::product_id},
                  {kEdtSourceNum, &ChannelFields::source_num}};

  AddGroup(u8"子通道发送类型", 12, 292, 421, 53);
  AddCheck(kRball, u8"混合发送", 27, 20, true);
  // Created and then hidden: the operator cannot click it, yet ShowFields can still address it by
  // id.
  AddCheck(kRbnote, u8"只发送公告类短信", 123, 20, true);
  ::ShowWindow(Item(kRbnote), SW_HIDE);
  AddCheck(kRbother, u8"只发送非公告类短信", 267, 20, true);

  AddGroup(u8"发送手机号码类型", 12, 356, 421, 53);
  AddCheck(kChkSendMobile, u8"移动", 40, 18, false);
  AddCheck(kChkSendUnicome, u8"联通", 184, 18, false);
  AddCheck(kChkSendTelecom, u8"电信", 312, 18, false);

  // One row per carrier group: `x` places the frame, the two ids are its radio buttons, and
  // `field` is the flag they share, true for long messages.
  struct LongGroup {
    std::u8string_view caption;
    int x;
    int normal;
    int long_messages;
    bool ChannelFields::*field;
  };
  for (const LongGroup& g :
       {LongGroup{u8"移动", 12, kChkSCommM, kChkSLongM, &ChannelFields::long_mobile},
        LongGroup{u8"联通", 161, kChkSCommU, kChkSLongU, &ChannelFields::long_unicom},
        LongGroup{u8"电信", 313, kChkSCommT, kChkSLongT, &ChannelFields::long_telecom}}) {
    AddGroup(g.caption, g.x, 418, 120, 65);
    AddCheck(g.normal, u8"普通短信", 16, 16, true);
    AddCheck(g.long_messages, u8"长短信", 16, 40, true);
    long_pairs_.push_back({g.normal, g.long_messages, g.field});
  }

  AddGroup(u8"启用选项", 12, 490, 420, 50);
  AddCheck(kChkUseSend, u8"发送短信", 53, 19, false);
  AddCheck(kChkUseReceive, u8"接收短信", 263, 19, false);
  // Filled once the check boxes exist. A new check box needs a row here to be loaded and stored.
  flag_fields_ = {{kChkSendMobile, &ChannelFields::send_mobile},
                  {kChkSendUnicome, &ChannelFields::send_unicome},
                  {kChkSendTelecom, &ChannelFields::send_telecom},
                  {kChkUseSend, &ChannelFields::use_send},
                  {kChkUseReceive, &ChannelFields::use_receive}};

  // Back to plain client coordinates; otherwise the two buttons would be placed relative to the
  // last group.
  origin_ = {};
  AddButton(kBtnOK, u8"确定", 280, 549, 75, 25);
  AddButton(kBtnCancel, u8"取消", 360, 549, 75, 25);
}

void WinChannelDialog::PlaceWindow() {
  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongW(window_, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Preset to the window's own size, so if the work area cannot be read the window goes to (0, 0).
  // Otherwise it is centred: 455 pixels in a work area 1920 wide, starting at 0, give x = 732.
  RECT desktop{0, 0, width, height};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  const int x = desktop.left + ((desktop.right - desktop.left) - width) / 2;
  const int y = desktop.top + ((desktop.bottom - desktop.top) - height) / 2;
  ::SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool WinChannelDialog::Checked(int id) const {
  return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WinChannelDialog::CheckRadio(int id, bool checked) {
  ::SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Rebuilds the list from the model and then selects the model's entry again, because the reset
// drops the selection. Entries stay in model order, so a list index is also a model index.
void WinChannelDialog::ShowList() {
  showing_ = true;
  HWND list = Item(kLbPipe);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < model_.EntryCount(); ++i) {
    const std::wstring text = WideFromGbk(model_.EntryText(i));
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(model_.Selected()), 0);
  showing_ = false;
}

void WinChannelDialog::ShowFields() {
  showing_ = true;
  const ChannelFields& f = model_.Fields();
  for (const TextField& t : text_fields_)
    ::SetWindowTextW(Item(t.id), WideFromGbk(f.*t.field).c_str());
  ::SetWindowTextW(Item(kEdtPipeNO), WideFromGbk(f.pipe_no).c_str());
  // CheckRadio just sends BM_SETCHECK, which works for check boxes as well.
  for (const FlagField& b : flag_fields_) CheckRadio(b.id, f.*b.field);
  for (const LongPair& p : long_pairs_) {
    CheckRadio(p.normal, !(f.*p.field));
    CheckRadio(p.long_messages, f.*p.field);
  }
  CheckRadio(kRball, f.send_type == SendTypeChoice::kMixed);
  CheckRadio(kRbnote, f.send_type == SendTypeChoice::kAnnouncementsOnly);
  CheckRadio(kRbother, f.send_type == SendTypeChoice::kOthersOnly);
  showing_ = false;
  // Comes after the flag is cleared, because ShowConnection sets and clears `showing_` itself.
  ShowConnection();
}

void WinChannelDialog::ShowConnection() {
  // Updated even if the visible text stays the same: two strings that differ in the password alone
  // can look alike once masked, and later edits must be completed from the new one.
  connection_shown_ = model_.Fields().conn_str;
  const std::string masked = MaskPasswords(connection_shown_);
  HWND edit = Item(kEdtDBStr);
  // Leaving equal text alone keeps the caret and selection in place.
  if (WindowTextGbk(edit) == masked) return;
  showing_ = true;
  ::SetWindowTextW(edit, WideFromGbk(masked).c_str());
  showing_ = false;
}

void WinChannelDialog::OnSelectionChanged() {
  const LRESULT selected = ::SendMessageW(Item(kLbPipe), LB_GETCURSEL, 0, 0);
  // LB_ERR means that no entry is selected, which the model is told as -1.
  model_.Select(selected == LB_ERR ? -1 : static_cast<int>(selected));
  ShowFields();
}

void WinChannelDialog::OnDataLink() {
  const std::optional<std::string> edited = PromptOdbcConnection(window_, model_.Fields().conn_str);
  // Nothing came back, so the model and the field keep the present string.
  if (!edited) return;
  model_.Fields().conn_str = *edited;
  ShowConnection();
}

// The result is kept until list and fields are redrawn; the dialog closes after a successful save
// and otherwise stays open for corrections.
void WinChannelDialog::OnOk() {
  const bool saved = model_.Ok();
  // A refused OK may have selected the channel that needs attention.
  ShowList();
  ShowFields();
  if (saved) ::EndDialog(window_, IDOK);
}

}  // namespace spmorv
