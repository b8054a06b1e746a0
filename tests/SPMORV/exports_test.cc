// The plug-in as the host sees it, on Linux and (in the Windows test host)
// on Windows: every export found by name, MORV.ini read at load from
// MORV_HOME, the fallbacks of the sides before any start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "spmorv/spmorv.h"
#include "support/loaded_plugin.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::LoadedPlugin;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

// Builds one [PipeSetN] section with CRLF line ends. The name goes in as raw bytes, so callers
// pass it already in the file's encoding. Channel(0, 9, "x", true, false) gives PipeNO=9,
// UseSend=1 and UseReceive=0.
std::string Channel(int section, int no, const std::string& name, bool send, bool receive) {
  return "[PipeSet" + std::to_string(section) + "]\r\nPipeNO=" + std::to_string(no) +
         "\r\nPipeName=" + name + "\r\nUseSend=" + (send ? "1" : "0") +
         "\r\nUseReceive=" + (receive ? "1" : "0") + "\r\n";
}

TEST(ExportsTest, EveryExportIsThereByName) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
  for (const char* name : test::kExportNames) EXPECT_NE(plugin.Symbol(name), nullptr) << name;
}

TEST(ExportsTest, VersionReportIsAlwaysTheSameSeventeenBytes) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
  for (int i = 0; i < 2; ++i) {
    char buf[32];
    // The text is 16 characters and its terminating zero makes 17; the '#' fill shows at buf[17]
    // whether the export wrote past them.
    std::memset(buf, '#', sizeof buf);
    plugin.Get<void(char*)>("GetSPMORVVersion")(buf);
    EXPECT_EQ(std::memcmp(buf, "1.0.3.3;20120628", 17), 0);
    EXPECT_EQ(buf[17], '#');
  }
}

TEST(ExportsTest, ChannelListExportsReadTheFileLoadedAtLoad) {
  TempDir home;
  // Comma and semicolon separate the list text, so they must vanish from names: "a,b;c" comes back
  // as "abc", while the non-ASCII bytes of the second name pass unchanged. One receiving channel
  // is enough for SPMORVUseReceive to answer 1; neither channel sends, so SPMORVUseSend answers 0.
  WriteFileOrDie(home.File("MORV.ini"), "[Main]\r\n" + Channel(0, 3, "a,b;c", false, true) +
                                            Channel(1, 4, "\xcd\xa8\xb5\xc0", false, false));
  // Kept to compare once the inner scope has ended and the plug-in is unloaded.
  const std::string before = ReadFileOrEmpty(home.File("MORV.ini"));
  {
    LoadedPlugin plugin(home.path());
    ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
    EXPECT_EQ(plugin.Pipes(), "3,abc;4,\xcd\xa8\xb5\xc0");
    EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVUseSend")(), 0);
    EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVUseReceive")(), 1);
  }
  // Unloading saves nothing.
  EXPECT_EQ(ReadFileOrEmpty(home.File("MORV.ini")), before);

  // A fresh load reads the file again.
  WriteFileOrDie(home.File("MORV.ini"), Channel(0, 9, "x", true, false));
  LoadedPlugin again(home.path());
  EXPECT_EQ(again.Pipes(), "9,x");
  EXPECT_EQ(again.Get<SPMORV_BOOL()>("SPMORVUseSend")(), 1);
  EXPECT_EQ(again.Get<SPMORV_BOOL()>("SPMORVUseReceive")(), 0);
}

TEST(ExportsTest, EmptyOrMissingListGivesTheEmptyText) {
  TempDir home;
  // The folder has no MORV.ini, and neither the load nor the queries may create one.
  LoadedPlugin plugin(home.path());
  EXPECT_EQ(plugin.Pipes(), "");
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVUseSend")(), 0);
  EXPECT_FALSE(std::filesystem::exists(home.File("MORV.ini")));
}

TEST(ExportsTest, PipeTextStopsAfterTheLastWholeEntryThatFits) {
  TempDir home;
  std::string ini;
  const std::string name(90, 'n');
  // Numbers 1000 to 1199 all have four digits, so the entries are equally long and the cut can be
  // computed.
  for (int i = 0; i < 200; ++i) ini += Channel(i, 1000 + i, name, false, false);
  WriteFileOrDie(home.File("MORV.ini"), ini);
  LoadedPlugin plugin(home.path());
  const std::string text = plugin.Pipes();
  const std::size_t entry = 4 + 1 + name.size();  // "1000,nnn..."
  EXPECT_LT(text.size(), static_cast<std::size_t>(SPMORV_PIPE_BUFFER_SIZE));
  // With n entries joined by semicolons the text takes 96n - 1 characters (95 each plus a
  // separator, none after the last), so adding 1 must give a multiple of 96.
  EXPECT_EQ((text.size() + 1) % (entry + 1), 0u) << "ends with a whole entry";
  const std::size_t fitting = (text.size() + 1) / (entry + 1);
  // One more entry would need more than the buffer size less the byte for the terminating zero.
  EXPECT_GT((fitting + 1) * (entry + 1) - 1, SPMORV_PIPE_BUFFER_SIZE - 1u) << "one more would fit";
  // Entries are kept from the front: with n whole entries the last is number 1000 + n - 1.
  EXPECT_EQ(text.substr(text.size() - entry), std::to_string(1000 + fitting - 1) + "," + name);
}

TEST(ExportsTest, SidesBeforeAnyStartAnswerTheirFallbacks) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVSendCount")(), 0);
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVUpCount")(), 0);
  EXPECT_EQ(plugin.Get<int32_t()>("GetSPMORVFailCount")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsRun")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVReceiveThreadIsRun")(), 0);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL()>("SPMORVSendThreadIsStarting")(), 0);
  // Stops and frees with nothing to stop or free, and a null context, are
  // contained.
  plugin.Get<void()>("StopSPMORVSendThread")();
  plugin.Get<void()>("FreeSPMORVSendThread")();
  plugin.Get<void()>("FreeSPMORVSendThreadStartingThread")();
  plugin.Get<void()>("EndSPMORVReceiveThread")();
  plugin.Get<void()>("FreeSPMORVReceiveThread")();
  plugin.Get<void(THostContext*)>("StartSPMORVReceiveThread")(nullptr);
  EXPECT_EQ(plugin.Get<SPMORV_BOOL(intptr_t, THostContext*)>("CheckSPMORVVersion")(0, nullptr), 0);
  plugin.Get<void(intptr_t, THostContext*)>("SPMORVSet")(0, nullptr);
  // A null output buffer leaves no result to compare; these calls pass by returning without a
  // crash.
  plugin.Get<void(char*)>("GetSPMORVPipe")(nullptr);
  plugin.Get<void(char*)>("GetSPMORVVersion")(nullptr);
  // The settings call with a null context must not have written the file.
  EXPECT_FALSE(std::filesystem::exists(home.File("MORV.ini")));
}

}  // namespace
}  // namespace spmorv
