// SPMORV.dll as the host sees it: loaded with LoadLibrary, every export
// found by name and by ordinal, MORV.ini read at load from MORV_HOME or
// from the executable's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "spmorv/spmorv.h"
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;
using wintest::LoadedPlugin;

std::string Channel(int section, int no, const std::string& name, bool send, bool receive) {
  return "[PipeSet" + std::to_string(section) + "]\r\nPipeNO=" + std::to_string(no) +
         "\r\nPipeName=" + name + "\r\nUseSend=" + (send ? "1" : "0") +
         "\r\nUseReceive=" + (receive ? "1" : "0") + "\r\n";
}

TEST(WinExportsTest, EveryExportIsThereByNameAndByItsOrdinal) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded()) << "LoadLibrary failed with error " << plugin.load_error();
  for (int ordinal = 1; ordinal <= 19; ++ordinal) {
    const char* name = wintest::kExportNames[ordinal - 1];
    const FARPROC by_name = plugin.ByName(name);
    EXPECT_NE(by_name, nullptr) << name;
    EXPECT_EQ(plugin.ByOrdinal(ordinal), by_name) << name << " is not at ordinal " << ordinal;
  }
  EXPECT_EQ(plugin.ByOrdinal(20), nullptr);
  // The C convention leaves the names undecorated.
  EXPECT_EQ(plugin.ByName("_GetSPMORVVersion"), nullptr);
  EXPECT_EQ(plugin.ByName("GetSPMORVVersion@4"), nullptr);
}

TEST(WinExportsTest, VersionReportIsAlwaysTheSameSeventeenBytes) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  auto* version = plugin.Get<void(char*)>("GetSPMORVVersion");
  ASSERT_NE(version, nullptr);
  for (int i = 0; i < 2; ++i) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    version(buf);
    EXPECT_EQ(std::memcmp(buf, "1.0.3.3;20120628", 17), 0);
    EXPECT_EQ(buf[17], '#');
  }
}

TEST(WinExportsTest, ChannelListComesFromMorvHomeAndUnloadSavesNothing) {
  TempDir home;
  WriteFileOrDie(home.File("MORV.ini"), "[Main]\r\n" + Channel(0, 3, "a,b;c", false, true) +
                                            Channel(1, 4, "\xcd\xa8\xb5\xc0", false, false));
  const std::string before = ReadFileOrEmpty(home.File("MORV.ini"));
  {
    LoadedPlugin plugin(home.path());
    ASSERT_TRUE(plugin.loaded());
    EXPECT_EQ(plugin.Pipes(), "3,abc;4,\xcd\xa8\xb5\xc0");
    EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVUseSend")(), 0);
    EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVUseReceive")(), 1);
  }
  EXPECT_EQ(ReadFileOrEmpty(home.File("MORV.ini")), before);
  // A folder without the trailing separator, and a fresh load reads again.
  WriteFileOrDie(home.File("MORV.ini"), Channel(0, 9, "x", true, false));
  LoadedPlugin again(home.path());
  EXPECT_EQ(again.Pipes(), "9,x");
  EXPECT_EQ(again.Get<SPMORV_BOOL()>("SPMORVUseSend")(), 1);
}

TEST(WinExportsTest, WithoutMorvHomeTheFileBesideTheExecutableIsRead) {
  const std::string ini = wintest::ExecutableFolder() + "MORV.ini";
  if (std::filesystem::exists(ini)) GTEST_SKIP() << ini << " belongs to someone else";
  WriteFileOrDie(ini, Channel(0, 5, "beside", true, true));
  std::string pipes;
  {
    LoadedPlugin plugin("");
    pipes = plugin.Pipes();
  }
  std::filesystem::remove(ini);
  EXPECT_EQ(pipes, "5,beside");
}

TEST(WinExportsTest, SidesBeforeAnyStartAnswerTheirFallbacks) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded());
  EXPECT_EQ(plugin.Pipes(), "");
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVSendCount")(), 0);
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVUpCount")(), 0);
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVFailCount")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsRun")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVReceiveThreadIsRun")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsStarting")(), 0);
  // Stops and frees with nothing to stop or free, and null arguments, are
  // contained.
  plugin.Get<void()>("StopSPMORVSendThread")();
  plugin.Get<void()>("FreeSPMORVSendThread")();
  plugin.Get<void()>("FreeSPMORVSendThreadStartingThread")();
  plugin.Get<void()>("EndSPMORVReceiveThread")();
  plugin.Get<void()>("FreeSPMORVReceiveThread")();
  plugin.Get<void(THostContext*)>("StartSPMORVReceiveThread")(nullptr);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL(intptr_t, THostContext*)>("CheckSPMORVVersion")(0, nullptr), 0);
  plugin.Get<void(intptr_t, THostContext*)>("SPMORVSet")(0, nullptr);
  plugin.Get<void(char*)>("GetSPMORVPipe")(nullptr);
  plugin.Get<void(char*)>("GetSPMORVVersion")(nullptr);
  EXPECT_FALSE(std::filesystem::exists(home.File("MORV.ini")));
}

}  // namespace
}  // namespace spmorv
