// SPMORVSet's native dialog, driven the way an operator would: a second
// thread finds the dialog the export shows, checks its geometry and
// captions, clicks and types, and closes it; the export returns and
// MORV.ini shows the outcome.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "config/morv_config.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"
#include "ui_win/channel_dialog_win.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;

std::wstring Wide(std::u8string_view utf8) {
  const std::u16string u = GbkToUtf16(Gbk(utf8));
  return std::wstring(u.begin(), u.end());
}

// A top-level dialog window of this process with `caption`, waited for
// until it shows or `given_up` is set.
HWND WaitForDialog(std::u8string_view caption, const std::atomic<bool>* given_up = nullptr,
                   int seconds = 20) {
  const std::wstring text = Wide(caption);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline &&
         (given_up == nullptr || !given_up->load())) {
    HWND found = ::FindWindowW(L"#32770", text.c_str());
    if (found != nullptr && ::IsWindowVisible(found)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

std::wstring Text(HWND window) {
  wchar_t buf[512] = {0};
  ::GetWindowTextW(window, buf, 511);
  return buf;
}

// The control's rectangle in the dialog's client area.
RECT Place(HWND dialog, int id) {
  RECT r{};
  HWND control = ::GetDlgItem(dialog, id);
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void Click(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class WinDialogTest : public ::testing::Test {
 protected:
  // Runs SPMORVSet on this thread while `operate` works the dialog from
  // another; `operate` must close it. Should it fail to, the dialog is
  // cancelled so that the export returns.
  void RunDialog(kit::HostKit& host, const std::function<void(HWND)>& operate) {
    test::LoadedPlugin plugin(home_.path());
    ASSERT_TRUE(plugin.loaded());
    auto* set = plugin.Get<void(intptr_t, THostContext*)>("SPMORVSet");
    std::atomic<bool> returned{false};
    std::thread operator_thread([&] {
      HWND dialog = WaitForDialog(u8"MORV通道配置", &returned);
      if (dialog == nullptr) {
        ADD_FAILURE() << "the dialog did not show";
        return;
      }
      operate(dialog);
      if (::IsWindow(dialog)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    set(0, host.Context());
    returned = true;
    operator_thread.join();
  }

  TempDir home_;
};

TEST_F(WinDialogTest, AddTypeAndOkSaveTheNewChannel) {
  kit::HostKit host{kit::HostOptions{}};
  RunDialog(host, [&](HWND dialog) {
    RECT client{};
    ::GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 449);
    EXPECT_EQ(client.bottom, 584);
    struct Expected {
      int id;
      LONG left, top, width, height;
    };
    for (const Expected& e : {Expected{kLbPipe, 12, 24, 345, 68}, Expected{kBtnAdd, 360, 25, 75, 25},
                              Expected{kEdtDBStr, 12 + 87, 104 + 20, 292, 20},
                              Expected{kBtnDBSet, 12 + 382, 104 + 17, 25, 25},
                              Expected{kEdtSourceNum, 12 + 294, 104 + 148, 85, 20},
                              Expected{kBtnOK, 280, 549, 75, 25}}) {
      const RECT r = Place(dialog, e.id);
      EXPECT_EQ(r.left, e.left) << "control " << e.id;
      EXPECT_EQ(r.top, e.top) << "control " << e.id;
      EXPECT_EQ(r.right - r.left, e.width) << "control " << e.id;
      EXPECT_EQ(r.bottom - r.top, e.height) << "control " << e.id;
    }
    EXPECT_EQ(Place(dialog, kChkSLongT).left, 313 + 16);
    EXPECT_EQ(Place(dialog, kChkSLongT).top, 418 + 40);
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kBtnAdd)) == Wide(u8"新建通道"));
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kChkUseReceive)) == Wide(u8"接收短信"));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, kRbnote)));
    // The blank values of an empty list.
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kEdtFetchCnt)) == L"500");

    Click(dialog, kBtnAdd);
    HWND list = ::GetDlgItem(dialog, kLbPipe);
    EXPECT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kEdtPipeNO)) == L"1");
    // Typed letters never reach a number field.
    HWND fetch = ::GetDlgItem(dialog, kEdtFetchCnt);
    ::SendMessageW(fetch, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    for (wchar_t c : std::wstring(L"7x5")) ::SendMessageW(fetch, WM_CHAR, c, 0);
    EXPECT_TRUE(Text(fetch) == L"75");
    Click(dialog, kChkUseReceive);
    Click(dialog, kChkSLongU);
    Click(dialog, kBtnOK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::IsWindow(dialog) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(::IsWindow(dialog)) << "OK closes the dialog";
  });
  TSPMORVConfig saved(home_.File("MORV.ini"));
  ASSERT_EQ(saved.List().Count(), 1);
  const TSPMORVItem& c = *saved.List().Items(0);
  EXPECT_EQ(c.PipeNO, 1);
  EXPECT_EQ(c.PipeName, Gbk(u8"MORV通道[1]"));
  EXPECT_EQ(c.FetchCnt, 75);
  EXPECT_TRUE(c.UseReceive);
  EXPECT_EQ(c.UseLong, 2);
}

TEST_F(WinDialogTest, OkWhileTheServiceRunsWarnsAndSavesNothing) {
  kit::HostOptions options;
  options.service_running = true;
  kit::HostKit host(options);
  RunDialog(host, [&](HWND dialog) {
    Click(dialog, kBtnAdd);
    // The warning is modal: OK is pressed from here without waiting for it.
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kBtnOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, kBtnOK)));
    HWND warning = WaitForDialog(u8"警告");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(::GetWindow(warning, GW_OWNER), dialog);
    ::PostMessageW(warning, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(dialog)) << "the dialog stays open";
    Click(dialog, kBtnCancel);
  });
  EXPECT_EQ(ReadFileOrEmpty(home_.File("MORV.ini")), "");
}

// While the box is up, the offending channel is already selected and
// shown, though another channel was on screen when OK was pressed.
TEST_F(WinDialogTest, TheRefusedSenderIsOnScreenWhileItsBoxIsUp) {
  test::WriteFileOrDie(home_.File("MORV.ini"),
                       "[PipeSet0]\r\nPipeNO=1\r\nPipeName=ch1\r\nFetchCnt=11\r\n"
                       "[PipeSet1]\r\nPipeNO=2\r\nPipeName=ch2\r\nUseSend=1\r\nSendMobile=0\r\n"
                       "SendUnicome=0\r\nSendTelecom=0\r\nFetchCnt=22\r\n");
  const std::string before = ReadFileOrEmpty(home_.File("MORV.ini"));
  kit::HostKit host{kit::HostOptions{}};
  RunDialog(host, [&](HWND dialog) {
    HWND list = ::GetDlgItem(dialog, kLbPipe);
    ASSERT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    // The box is modal: OK is pressed from here without waiting for it.
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kBtnOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, kBtnOK)));
    HWND box = WaitForDialog(u8"提示");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kEdtPipeName)) == L"ch2");
    EXPECT_TRUE(Text(::GetDlgItem(dialog, kEdtFetchCnt)) == L"22");
    EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, kChkUseSend), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, kChkSendMobile), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    Click(dialog, kBtnCancel);
  });
  EXPECT_EQ(ReadFileOrEmpty(home_.File("MORV.ini")), before);
}

}  // namespace
}  // namespace spmorv
