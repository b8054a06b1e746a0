// SPMORVSet as the host calls it: the plug-in loaded with dlopen, no Qt
// application in the process, the dialog answered from a helper thread
// that posts into the plug-in's event loop.
#include <dlfcn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "spmorv/spmorv.h"
#include "support/temp_dir.h"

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
    setenv("MORV_HOME", home_->path().c_str(), 1);
    plugin_ = dlopen(SPMORV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    unsetenv("MORV_HOME");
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
      while (QCoreApplication::instance() == nullptr || QCoreApplication::startingUp()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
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
      QTimer::singleShot(5, [button] { ClickWhenShown(button); });
      return;
    }
    b->click();
  }

  static constexpr char kIni[] = "[PipeSet0]\r\nPipeNO=1\r\nPipeName=a\r\n";
  static TempDir* home_;
  static void* plugin_;
  kit::HostKit kit_{kit::HostOptions{}};
  SetFn* set_ = nullptr;
};

TempDir* DialogExportTest::home_ = nullptr;
void* DialogExportTest::plugin_ = nullptr;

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
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_NE(screen[0].content.find(Gbk(u8"无法显示MORV通道配置窗口：没有可用的显示")), std::string::npos)
      << GbkToUtf8(screen[0].content);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(Ini(), before);
}

TEST_F(DialogExportTest, ShowsModallyInAnApplicationOfItsOwnEachTime) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  WriteFileOrDie(home_->File("MORV.ini"), kIni);  // what the plug-in loaded
  SetAndClick("btnCancel");
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "no Qt application outlives the call";
  EXPECT_EQ(Ini(), kIni);

  SetAndClick("btnOK");
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_NE(Ini().find("PipeName=a\r\nConnStr="), std::string::npos) << "OK saved the list";
  EXPECT_TRUE(kit_.DrainScreen().empty());
}

TEST_F(DialogExportTest, UsesTheHostsApplicationWhenThereIsOne) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QApplication host_app(argc, argv);
  QTimer::singleShot(0, [] { ClickWhenShown("btnCancel"); });
  const std::string before = Ini();
  set_(12345, kit_.Context());  // a window id the offscreen platform cannot own
  EXPECT_EQ(QCoreApplication::instance(), &host_app);
  EXPECT_EQ(Ini(), before);
  EXPECT_TRUE(kit_.DrainScreen().empty());
}

TEST(MorvhostConfigTest, WithoutADisplayPrintsTheRefusalAndFails) {
  TempDir home;
  WriteFileOrDie(home.File("MORV.ini"), "[PipeSet0]\r\nPipeNO=1\r\n");
  const std::string cmd = std::string("env -u DISPLAY -u QT_QPA_PLATFORM ") + MORVHOST_PATH +
                          " --lib " + SPMORV_PLUGIN_PATH + " --home " + home.path() + " config 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;  // a start that failed
  EXPECT_NE(out.find("\xe6\x97\xa0\xe6\xb3\x95\xe6\x98\xbe\xe7\xa4\xba"), std::string::npos) << out;  // 无法显示
  EXPECT_EQ(ReadFileOrEmpty(home.File("MORV.ini")), "[PipeSet0]\r\nPipeNO=1\r\n");
}

}  // namespace
}  // namespace spmorv
