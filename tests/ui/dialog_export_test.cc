// SPMORVSet as the host calls it: the plug-in loaded with dlopen, no Qt
// application in the process, the dialog answered from a helper thread
// that posts into the plug-in's event loop.
#include <dlfcn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/morv_config.h"
#include "config/spmorv_item.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "spmorv/spmorv.h"
#include "support/temp_dir.h"
#include "ui/ui_module_abi.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

using SetFn = void(intptr_t, THostContext*);

// The plug-in is loaded once for the suite: a thread that has converted
// text keeps it loaded after dlclose, so a reload would not read a new
// MORV.ini.
class DialogExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir;
    WriteFileOrDie(home_->File("MORV.ini"), kIni);
    // Needed only while the plug-in loads, which is when it settles on its folder; the calls made
    // later work without it.
    setenv("MORV_HOME", home_->path().c_str(), 1);
    plugin_ = dlopen(SPMORV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    unsetenv("MORV_HOME");
    // Recorded before any test runs, because the first call that needs the module would load it
    // and hide the answer.
    module_came_with_plugin_ = ModuleLoaded();
  }
  static bool ModuleLoaded() {
    // RTLD_NOLOAD gives a handle only if the module is already in the process. That handle adds a
    // reference, which has to be released or the probe itself would keep the module loaded.
    void* module = dlopen(SPMORV_UI_MODULE_PATH, RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module != nullptr;
  }
  static void TearDownTestSuite() {
    if (plugin_ != nullptr) dlclose(plugin_);
    plugin_ = nullptr;
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(plugin_, nullptr) << dlerror();
    set_ = reinterpret_cast<SetFn*>(dlsym(plugin_, "SPMORVSet"));
    ASSERT_NE(set_, nullptr);
  }

  static std::string Ini() { return ReadFileOrEmpty(home_->File("MORV.ini")); }

  // Calls SPMORVSet while a helper thread waits for the plug-in's own
  // application and, inside its event loop, clicks `button` of the modal
  // dialog once it is shown.
  void SetAndClick(const char* button) {
    std::thread helper([button] {
      // The plug-in creates its application inside the call on the main thread, so the helper
      // polls until one exists and has finished starting.
      while (QCoreApplication::instance() == nullptr || QCoreApplication::startingUp()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Widgets may be touched only on the application's thread. The queued call moves the click
      // there and runs once the event loop is turning.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [button] { ClickWhenShown(button); },
                                Qt::QueuedConnection);
    });
    set_(0, kit_.Context());
    helper.join();
  }

  static void ClickWhenShown(const char* button) {
    QWidget* modal = QApplication::activeModalWidget();
    QPushButton* b = modal != nullptr ? modal->findChild<QPushButton*>(button) : nullptr;
    if (b == nullptr) {
      // Tries again from a timer and does not wait in a loop: this runs on the thread that has to
      // show the dialog, so blocking here would keep it from ever appearing.
      QTimer::singleShot(5, [button] { ClickWhenShown(button); });
      return;
    }
    b->click();
  }

  // Presses OK of the message box once it is shown.
  static void PressOkWhenBoxShown() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      QTimer::singleShot(5, [] { PressOkWhenBoxShown(); });
      return;
    }
    // Copied before the click, since the box closes with it. A static string holds the text
    // because the timer callbacks have no fixture object at hand.
    box_seen_ = box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
  }

  static constexpr char kIni[] = "[PipeSet0]\r\nPipeNO=1\r\nPipeName=a\r\n";
  static TempDir* home_;
  static void* plugin_;
  static bool module_came_with_plugin_;
  static std::string box_seen_;
  // A fresh host for each test, so DrainScreen returns only the lines that this test caused.
  kit::HostKit kit_{kit::HostOptions{}};
  SetFn* set_ = nullptr;
};

TempDir* DialogExportTest::home_ = nullptr;
void* DialogExportTest::plugin_ = nullptr;
bool DialogExportTest::module_came_with_plugin_ = false;
std::string DialogExportTest::box_seen_;

TEST_F(DialogExportTest, TheDialogModuleComesWithTheFirstDialogOnly) {
  EXPECT_FALSE(module_came_with_plugin_);
  const char* display = std::getenv("DISPLAY");
  // Copied because the pointer from getenv need not stay valid once the variable is removed.
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  // Without a display the call ends in one refusal line and opens no window, yet it still has to
  // load the module to get that far.
  set_(0, kit_.Context());
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_TRUE(ModuleLoaded());
  EXPECT_EQ(kit_.DrainScreen().size(), 1u);
}

TEST_F(DialogExportTest, TheVersionCheckShowsItsBoxThroughTheModule) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto* check = reinterpret_cast<SPMORV_BOOL (*)(intptr_t, THostContext*)>(dlsym(plugin_, "CheckSPMORVVersion"));
  ASSERT_NE(check, nullptr);
  box_seen_.clear();
  // The main thread is blocked inside the check until the box is closed, so the answer has to come
  // from another thread.
  std::thread helper([] {
    while (QCoreApplication::instance() == nullptr || QCoreApplication::startingUp()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { PressOkWhenBoxShown(); },
                              Qt::QueuedConnection);
  });
  // No platform connection: the package date cannot be read.
  EXPECT_EQ(check(0, kit_.Context()), 0);
  helper.join();
  const std::string reason = Gbk(u8"获取pkg_sms_send包的版本信息出错：");
  // rfind from position 0 finds the text only at the very start, so this is a prefix test. The box
  // text was taken as UTF-8, so the GBK reason is converted first.
  EXPECT_EQ(box_seen_.rfind(GbkToUtf8(reason), 0), 0u) << box_seen_;
  const auto screen = kit_.DrainScreen();
  ASSERT_EQ(screen.size(), 1u);
  // Screen lines are in GBK, so here the reason is searched for unconverted.
  EXPECT_NE(screen[0].content.find(reason), std::string::npos) << GbkToUtf8(screen[0].content);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The module serves only a plug-in of its own build: the objects handed
// over must have the layout its code was compiled for.
TEST(DialogModuleEntryTest, AnswersOnlyACallerOfItsOwnBuild) {
  void* module = dlopen(SPMORV_UI_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto entry = reinterpret_cast<SpmorvUiModuleEntry>(dlsym(module, SPMORV_UI_MODULE_ENTRY));
  ASSERT_NE(entry, nullptr);
  // The caller describes its build by the ABI number, the build id and the sizes of the structures
  // that cross the boundary.
  const SpmorvUiCaller own = {SPMORV_UI_MODULE_ABI, sizeof(SpmorvUiCaller), SPMORV_UI_BUILD_ID,
                              sizeof(THostContext), sizeof(TSPMORVConfig), sizeof(TSPMORVItem)};
  const SpmorvUiTable* table = entry(&own);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->abi, SPMORV_UI_MODULE_ABI);
  EXPECT_EQ(table->size, sizeof(SpmorvUiTable));
  EXPECT_NE(table->run_channel_dialog, nullptr);
  EXPECT_NE(table->show_host_message_box, nullptr);

  struct Foreign {
    const char* what;
    void (*change)(SpmorvUiCaller&);
  };
  // Each entry spoils one field of an otherwise matching description, so a refusal proves that
  // this field is checked by itself. Sizes are varied upward and downward, so a check for a
  // minimum size would not pass.
  const Foreign foreign[] = {
      {"another ABI", [](SpmorvUiCaller& c) { c.abi += 1; }},
      {"a smaller description", [](SpmorvUiCaller& c) { c.size -= 1; }},
      {"another build", [](SpmorvUiCaller& c) { c.build = "0.0.0.0/other"; }},
      {"no build", [](SpmorvUiCaller& c) { c.build = nullptr; }},
      {"another context", [](SpmorvUiCaller& c) { c.context_size += 8; }},
      {"another store", [](SpmorvUiCaller& c) { c.store_size += 8; }},
      {"another record", [](SpmorvUiCaller& c) { c.record_size -= 8; }},
  };
  for (const Foreign& f : foreign) {
    SpmorvUiCaller caller = own;
    f.change(caller);
    EXPECT_EQ(entry(&caller), nullptr) << f.what;
  }
  EXPECT_EQ(entry(nullptr), nullptr);
  // Closed last, because the entry function and the table it returned belong to the module.
  dlclose(module);
}

// Installed in a folder of its own, far from the build: the plug-in opens
// the module beside its own file, whatever folder that is.
TEST(DialogModuleLookupTest, TheModuleBesideAnInstalledPluginIsTheOneLoaded) {
  TempDir prefix, home;
  const std::string folder = prefix.File("lib/spmorv");
  std::filesystem::create_directories(folder);
  // The two files have to lie side by side under these names, since the plug-in looks for the
  // module in the folder it was loaded from.
  std::filesystem::copy_file(SPMORV_PLUGIN_PATH, folder + "/libSPMORV.so");
  std::filesystem::copy_file(SPMORV_UI_MODULE_PATH, folder + "/libSPMORVui.so");
  WriteFileOrDie(home.File("MORV.ini"), "[PipeSet0]\r\nPipeNO=1\r\n");
  setenv("MORV_HOME", home.path().c_str(), 1);
  void* plugin = dlopen((folder + "/libSPMORV.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  unsetenv("MORV_HOME");
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto* set = reinterpret_cast<SetFn*>(dlsym(plugin, "SPMORVSet"));
  ASSERT_NE(set, nullptr);

  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  kit::HostKit host{kit::HostOptions{}};
  set(0, host.Context());
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  // The module's own answer: it looked for a display and found none.
  const auto screen = host.DrainScreen();
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_NE(screen[0].content.find(Gbk(u8"没有可用的显示")), std::string::npos) << GbkToUtf8(screen[0].content);
  // The memory map lists resolved paths, so a temporary folder reached through a symbolic link
  // would not match without canonical().
  const std::string copy = std::filesystem::canonical(folder + "/libSPMORVui.so").string();
  // Read while the plug-in is still open. Finding the copy's path rules out that the module from
  // the build folder answered.
  EXPECT_NE(ReadFileOrEmpty("/proc/self/maps").find(copy), std::string::npos) << "not loaded: " << copy;
  dlclose(plugin);
}

TEST_F(DialogExportTest, WithoutADisplayTheRefusalGoesToTheLogOnly) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  const std::string before = Ini();
  set_(0, kit_.Context());
  set_(0, nullptr);  // no context: nothing to show it to, nothing to tell
  if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  const auto screen = kit_.DrainScreen();
  // One line for two calls: the call with a null context adds nothing.
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_NE(screen[0].content.find(Gbk(u8"无法显示MORV通道配置窗口：没有可用的显示")), std::string::npos)
      << GbkToUtf8(screen[0].content);
  // The refusal comes without an application being left behind, so a later call can still create
  // its own.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(Ini(), before);
}

TEST_F(DialogExportTest, ShowsModallyInAnApplicationOfItsOwnEachTime) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Another test or an earlier run of this one may have saved the file, and the comparison after
  // Cancel needs the known text.
  WriteFileOrDie(home_->File("MORV.ini"), kIni);  // what the plug-in loaded
  SetAndClick("btnCancel");
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "no Qt application outlives the call";
  EXPECT_EQ(Ini(), kIni);

  // A second call in the same process has to build a new application after the first one was
  // destroyed.
  SetAndClick("btnOK");
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // The starting text has no ConnStr line, so finding one after the name proves that the file was
  // rewritten.
  EXPECT_NE(Ini().find("PipeName=a\r\nConnStr="), std::string::npos) << "OK saved the list";
  EXPECT_TRUE(kit_.DrainScreen().empty());
}

TEST_F(DialogExportTest, UsesTheHostsApplicationWhenThereIsOne) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv, so both have to outlive it; the name is an
  // array because argv needs writable characters.
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QApplication host_app(argc, argv);
  // Queued now but run only when an event loop turns, which happens inside the call below. No
  // helper thread is needed, since the application already exists.
  QTimer::singleShot(0, [] { ClickWhenShown("btnCancel"); });
  const std::string before = Ini();
  set_(12345, kit_.Context());  // a window id the offscreen platform cannot own
  // The plug-in borrows the host's application and must leave it in place on return.
  EXPECT_EQ(QCoreApplication::instance(), &host_app);
  EXPECT_EQ(Ini(), before);
  EXPECT_TRUE(kit_.DrainScreen().empty());
}

TEST(MorvhostConfigTest, WithoutADisplayPrintsTheRefusalAndFails) {
  TempDir home;
  WriteFileOrDie(home.File("MORV.ini"), "[PipeSet0]\r\nPipeNO=1\r\n");
  // The variables are removed for the child process only, so it does not matter what other tests
  // set here. Standard error is merged because popen reads standard output alone.
  const std::string cmd = std::string("env -u DISPLAY -u QT_QPA_PLATFORM ") + MORVHOST_PATH +
                          " --lib " + SPMORV_PLUGIN_PATH + " --home " + home.path() + " config 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose gives a wait status and not the exit code, hence the macros below.
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;  // a start that failed
  EXPECT_NE(out.find("\xe6\x97\xa0\xe6\xb3\x95\xe6\x98\xbe\xe7\xa4\xba"), std::string::npos) << out;  // 无法显示
  EXPECT_EQ(ReadFileOrEmpty(home.File("MORV.ini")), "[PipeSet0]\r\nPipeNO=1\r\n");
}

}  // namespace
}  // namespace spmorv
