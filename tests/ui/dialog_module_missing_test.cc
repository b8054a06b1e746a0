// The plug-in without a usable dialog module beside it (not installed, or
// from another build): SPMORVSet and CheckSPMORVVersion answer as they do
// where no display is available, although one is here (the offscreen
// platform), and no UI library comes into the process. No Qt in this
// program: whatever Qt a call loaded would show.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "spmorv/spmorv.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

bool QtLoaded() {
  void* qt = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (qt != nullptr) dlclose(qt);
  return qt != nullptr;
}

struct ModuleCase {
  const char* name;
  const char* module;  // copied beside the plug-in as libSPMORVui.so; null: none
};

class DialogModuleMissingTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(DialogModuleMissingTest, ExportsAnswerAsWithoutADisplay) {
  TempDir lib, home;
  const std::string plugin = lib.File("libSPMORV.so");
  std::filesystem::copy_file(SPMORV_PLUGIN_PATH, plugin);
  if (GetParam().module != nullptr) std::filesystem::copy_file(GetParam().module, lib.File("libSPMORVui.so"));
  constexpr char kIni[] = "[PipeSet0]\r\nPipeNO=1\r\nPipeName=a\r\n";
  WriteFileOrDie(home.File("MORV.ini"), kIni);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("MORV_HOME", home.path().c_str(), 1);
  void* loaded = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  unsetenv("MORV_HOME");
  ASSERT_NE(loaded, nullptr) << dlerror();
  auto* set = reinterpret_cast<void (*)(intptr_t, THostContext*)>(dlsym(loaded, "SPMORVSet"));
  auto* check = reinterpret_cast<SPMORV_BOOL (*)(intptr_t, THostContext*)>(dlsym(loaded, "CheckSPMORVVersion"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(check, nullptr);
  kit::HostKit host{kit::HostOptions{}};

  set(0, host.Context());
  set(0, nullptr);  // no context: nothing to show it to, nothing to tell
  auto screen = host.DrainScreen();
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_NE(screen[0].content.find(Gbk(u8"无法显示MORV通道配置窗口：没有可用的显示")), std::string::npos)
      << GbkToUtf8(screen[0].content);
  EXPECT_EQ(ReadFileOrEmpty(home.File("MORV.ini")), kIni);

  // No platform connection: the package date cannot be read; the box that
  // would say so is not shown, the line is logged all the same.
  EXPECT_EQ(check(0, host.Context()), 0);
  screen = host.DrainScreen();
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_NE(screen[0].content.find(Gbk(u8"获取pkg_sms_send包的版本信息出错：")), std::string::npos)
      << GbkToUtf8(screen[0].content);

  EXPECT_FALSE(QtLoaded());
  dlclose(loaded);
  unsetenv("QT_QPA_PLATFORM");
}

INSTANTIATE_TEST_SUITE_P(Modules, DialogModuleMissingTest,
                         ::testing::Values(ModuleCase{"NotInstalled", nullptr},
                                           ModuleCase{"OfAnotherAbi", FOREIGN_UI_MODULE_PATH}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace spmorv
