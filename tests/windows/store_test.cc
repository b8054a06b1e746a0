// MORV.ini on Windows files: the save composes the whole file, writes it
// beside the old one and replaces it in one step, so a refused write
// leaves the old file and nothing else behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/encrypt.h"
#include "config/morv_config.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

class WinStoreTest : public ::testing::Test {
 protected:
  std::string Ini() const { return tmp_.File("MORV.ini"); }

  // Names of the files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  static void AddChannel(TSPMORVConfig& config, int no, const std::string& name) {
    TSPMORVItem* c = config.List().Add();
    c->PipeNO = no;
    c->PipeName = name;
    c->ConnStr = "DRIVER={SQLite3};Database=C:\\data\\gw.db;PWD=x y ";
    c->UseSend = true;
  }

  TempDir tmp_;
};

TEST_F(WinStoreTest, SaveReplacesTheFileWholeAndKeepsOtherSectionsBytes) {
  const std::string main = "; settings\r\n[Main]\r\n  Title =  kept as it was  \r\n";
  WriteFileOrDie(Ini(), main + "[PipeSet0]\r\nPipeNO=1\r\nPipeName=old\r\n");
  TSPMORVConfig config(Ini());
  ASSERT_EQ(config.List().Count(), 1);
  config.List().Clear();
  AddChannel(config, 7, "\xcd\xa8\xb5\xc0");  // 通道
  AddChannel(config, 8, "second");
  config.Save();

  const std::string saved = ReadFileOrEmpty(Ini());
  EXPECT_EQ(saved.rfind(main, 0), 0u) << saved;
  EXPECT_NE(saved.find("[PipeSet0]\r\nPipeNO=7\r\nPipeName=\xcd\xa8\xb5\xc0\r\n"), std::string::npos);
  EXPECT_NE(saved.find("[PipeSet1]\r\nPipeNO=8\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("old"), std::string::npos);
  EXPECT_EQ(Files(), std::vector<std::string>{"MORV.ini"}) << "no temporary file is left";

  TSPMORVConfig reloaded(Ini());
  ASSERT_EQ(reloaded.List().Count(), 2);
  EXPECT_EQ(reloaded.List().Items(0)->ConnStr, "DRIVER={SQLite3};Database=C:\\data\\gw.db;PWD=x y ");
}

TEST_F(WinStoreTest, RefusedWritesRaiseAndLeaveTheOldFileAlone) {
  WriteFileOrDie(Ini(), "[PipeSet0]\r\nPipeNO=1\r\nPipeName=old\r\n");
  const std::string before = ReadFileOrEmpty(Ini());
  TSPMORVConfig config(Ini());
  AddChannel(config, 2, "new");

  // A read-only file refuses the replace; no temporary file stays behind.
  ASSERT_TRUE(::SetFileAttributesA(Ini().c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    config.Save();
    ADD_FAILURE() << "the save of a read-only file succeeded";
  } catch (const ConfigWriteError& e) {
    // With the system's reason, in the system's language.
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Unable to write to " + Ini() + ": ", 0), 0u) << message;
    EXPECT_GT(message.size(), ("Unable to write to " + Ini() + ": ").size()) << message;
  }
  ::SetFileAttributesA(Ini().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileOrEmpty(Ini()), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"MORV.ini"});

  // Once the file may be written again the same save goes through.
  config.Save();
  EXPECT_NE(ReadFileOrEmpty(Ini()).find("PipeName=new"), std::string::npos);
}

TEST_F(WinStoreTest, ConcurrentSavesKeepEveryChannelsMark) {
  TSPMORVConfig config(Ini());
  for (int i = 0; i < 4; ++i) AddChannel(config, i + 1, "c" + std::to_string(i));
  config.Save();
  // Receive workers each advance their own channel's mark and save.
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      for (int n = 1; n <= 25; ++n) {
        config.List().Items(t)->UpSMSSeq.store(n * 10 + t);
        config.Save();
      }
    });
  }
  for (auto& s : savers) s.join();
  TSPMORVConfig last(Ini());
  ASSERT_EQ(last.List().Count(), 4);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(last.List().Items(t)->UpSMSSeq.load(), 250 + t);
  EXPECT_EQ(Files(), std::vector<std::string>{"MORV.ini"});
}

// A copy left by a save of a process that has ended goes at the next load;
// one of this running process stays. A 技术部 connection string (0xF5
// scrambles to a line feed) comes back as it was.
TEST_F(WinStoreTest, CopiesOfEndedProcessesGoAndEveryConnectionStringComesBack) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char command[] = "cmd.exe /c exit 0";
  ASSERT_TRUE(::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi));
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  const std::string stale = ReplacementTempPath(Ini(), pi.dwProcessId, 0);
  const std::string live = ReplacementTempPath(Ini(), ::GetCurrentProcessId(), 77);
  WriteFileOrDie(stale, "x");
  WriteFileOrDie(live, "x");

  const std::string conn = "DSN=\xbc\xbc\xca\xf5\xb2\xbf;UID=\xc9\xea\xcd\xf2;";
  {
    TSPMORVConfig config(Ini(), kDefaultScrambleKey);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    config.List().Add()->ConnStr = conn;
    config.Save();
  }
  EXPECT_EQ(TSPMORVConfig(Ini(), kDefaultScrambleKey).List().Items(0)->ConnStr, conn);
}

}  // namespace
}  // namespace spmorv
