#include "config/morv_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "common/encrypt.h"
#include "platform/profile_ini.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

constexpr uint8_t kKey = kDefaultScrambleKey;

class ConfigStoreTest : public ::testing::Test {
 protected:
  std::string Ini() const { return tmp_.File("MORV.ini"); }
  TempDir tmp_;
};

TEST_F(ConfigStoreTest, MissingFileGivesAnEmptyListAndIsNotCreated) {
  TSPMORVConfig config(Ini(), kKey);
  EXPECT_EQ(config.List().Count(), 0);
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(ConfigStoreTest, LoadAppliesDefaultsAndNumberRules) {
  WriteFileOrDie(Ini(),
                 "[Main]\r\nx=1\r\n"
                 "[PipeSet0]\r\nPipeName=first\r\nUseLong=257\r\nUseSend=2\r\n"
                 "FetchCnt=abc\r\nSendThreadCnt=0x10\r\n"
                 "[other]\r\n"
                 "[pipeset9]\r\nPipeNO=-3\r\nUpSMSSeq=$FF\r\n"
                 "[PipeSettings]\r\n");
  TSPMORVConfig config(Ini(), kKey);
  ASSERT_EQ(config.List().Count(), 3);
  const TSPMORVItem& a = *config.List().Items(0);
  EXPECT_EQ(a.PipeNO, 1);  // position of the section among all sections
  EXPECT_EQ(a.PipeName, "first");
  EXPECT_EQ(a.UseLong, 1);
  EXPECT_TRUE(a.UseSend);
  EXPECT_EQ(a.FetchCnt, 500);
  EXPECT_EQ(a.SendThreadCnt, 16);
  const TSPMORVItem& b = *config.List().Items(1);
  EXPECT_EQ(b.PipeNO, -3);
  EXPECT_EQ(b.UpSMSSeq.load(), 255);
  const TSPMORVItem& c = *config.List().Items(2);
  EXPECT_EQ(c.PipeNO, 4);
  EXPECT_EQ(c.PipeName, "");
  EXPECT_EQ(c.ConnStr, "");
  EXPECT_FALSE(c.UseSend || c.UseReceive || c.ProcessFail || c.SendMobile || c.SendUnicome ||
               c.SendTelecom || c.NeedReport);
  EXPECT_EQ(c.SendThreadCnt, 1);
  EXPECT_EQ(c.UseLong, 0);
  EXPECT_EQ(c.QueueLength, 0);
  EXPECT_EQ(c.FetchCnt, 500);
  EXPECT_EQ(c.FetchSep, 5);
  EXPECT_EQ(c.ProductID, 401);
  EXPECT_EQ(c.UpSMSSeq.load(), -1);
  EXPECT_EQ(c.SendType, 1);
}

TSPMORVItem FullRecord(int n) {
  TSPMORVItem it;
  it.PipeNO = n;
  it.PipeName = "\xcd\xa8\xb5\xc0" + std::to_string(n);  // 通道n
  it.ConnStr = "DRIVER={SQLite3};Database=/tmp/gw" + std::to_string(n) + ".db;PWD=s3cr'et=;";
  it.UseSend = true;
  it.UseReceive = n % 2 == 0;
  it.ProcessFail = true;
  it.SendThreadCnt = 3;
  it.UseLong = 5;
  it.SendMobile = true;
  it.SendTelecom = true;
  it.QueueLength = -1;
  it.FetchCnt = 200;
  it.FetchSep = 2;
  it.ProductID = 402;
  it.SourceNum = "10657";
  it.NeedReport = true;
  it.UpSMSSeq.store(123456789);
  it.SendType = 3;
  it.branchcode = "0001";
  return it;
}

void ExpectSameRecord(const TSPMORVItem& a, const TSPMORVItem& b) {
  EXPECT_EQ(a.PipeNO, b.PipeNO);
  EXPECT_EQ(a.PipeName, b.PipeName);
  EXPECT_EQ(a.ConnStr, b.ConnStr);
  EXPECT_EQ(a.UseSend, b.UseSend);
  EXPECT_EQ(a.UseReceive, b.UseReceive);
  EXPECT_EQ(a.ProcessFail, b.ProcessFail);
  EXPECT_EQ(a.SendThreadCnt, b.SendThreadCnt);
  EXPECT_EQ(a.UseLong, b.UseLong);
  EXPECT_EQ(a.SendMobile, b.SendMobile);
  EXPECT_EQ(a.SendUnicome, b.SendUnicome);
  EXPECT_EQ(a.SendTelecom, b.SendTelecom);
  EXPECT_EQ(a.QueueLength, b.QueueLength);
  EXPECT_EQ(a.FetchCnt, b.FetchCnt);
  EXPECT_EQ(a.FetchSep, b.FetchSep);
  EXPECT_EQ(a.ProductID, b.ProductID);
  EXPECT_EQ(a.SourceNum, b.SourceNum);
  EXPECT_EQ(a.NeedReport, b.NeedReport);
  EXPECT_EQ(a.UpSMSSeq.load(), b.UpSMSSeq.load());
  EXPECT_EQ(a.SendType, b.SendType);
  EXPECT_EQ(a.branchcode, b.branchcode);
}

TEST_F(ConfigStoreTest, SaveAndLoadRoundTripEveryFieldAndKeepOtherSections) {
  const std::string others = "; hand-written\r\n[Main]\r\nA = keep  me \r\n\r\n[Zeta]\nB=2\n";
  WriteFileOrDie(Ini(), others + "[PIPESET7]\r\nPipeName=old\r\n");
  {
    TSPMORVConfig config(Ini(), kKey);
    config.List().Clear();
    for (int n = 1; n <= 3; ++n) config.List().Add()->Assign(FullRecord(n));
    config.Save();
  }
  const std::string text = ReadFileOrEmpty(Ini());
  EXPECT_EQ(text.rfind(others, 0), 0u) << "other sections keep their bytes";
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_EQ(text.find("s3cr"), std::string::npos) << "connection string is scrambled";
  const IniDocument doc = IniDocument::Parse(text);
  EXPECT_EQ(doc.SectionNames(),
            (std::vector<std::string>{"Main", "Zeta", "PipeSet0", "PipeSet1", "PipeSet2"}));
  EXPECT_NE(text.find("[PipeSet0]\r\nPipeNO=1\r\nPipeName="), std::string::npos);

  TSPMORVConfig again(Ini(), kKey);
  ASSERT_EQ(again.List().Count(), 3);
  for (int n = 1; n <= 3; ++n) ExpectSameRecord(*again.List().Items(n - 1), FullRecord(n));
}

TEST_F(ConfigStoreTest, ScramblingKeepsTheLastByteFromBecomingABlank) {
  const char blank_source = static_cast<char>(0x20 ^ kKey);
  const std::string ends_badly = std::string("abc\xb0") + blank_source;
  EXPECT_EQ(TEncrypt::ScrambleConnStr(ends_badly, kKey).back(), '\xff');
  // A key byte does not survive a save (it becomes 'A').
  EXPECT_EQ(TEncrypt::ScrambleConnStr(std::string(1, static_cast<char>(kKey)), kKey), "A");
  for (unsigned c = 1; c < 0x80; ++c) {
    const char s = TEncrypt::ScrambleConnStr(std::string(1, static_cast<char>(c)), kKey)[0];
    EXPECT_TRUE(s != ' ' && s != '"' && s != '\'' && s != '=' && s != ';' && s != '\r' &&
                s != '\n')
        << c;
  }
  // Every text without the key byte comes back unchanged, whatever its
  // last byte: a last blank, the blank's source and 0xFF^K included.
  for (unsigned last = 1; last < 0xFF; ++last) {
    const std::string text = std::string("PWD=\xcd\xa8") + static_cast<char>(last);
    const std::string scrambled = TEncrypt::ScrambleConnStr(text, kKey);
    EXPECT_NE(scrambled.back(), ' ');
    EXPECT_EQ(TEncrypt::UnscrambleConnStr(scrambled, kKey), text) << last;
  }

  TSPMORVConfig config(Ini(), kKey);
  config.List().Add()->ConnStr = ends_badly;
  config.List().Add()->ConnStr = "\"quoted\" ";
  config.List().Add()->ConnStr = "DSN=x;UID=y;PWD=XYZ";
  config.Save();
  TSPMORVConfig again(Ini(), kKey);
  EXPECT_EQ(again.List().Items(0)->ConnStr, ends_badly);
  EXPECT_EQ(again.List().Items(1)->ConnStr, "\"quoted\" ");
  EXPECT_EQ(again.List().Items(2)->ConnStr, "DSN=x;UID=y;PWD=XYZ");
}

// A value that the file cannot hold is refused before anything is written:
// a line break would end the key early (and could write keys of its own);
// a scrambled byte that becomes a line feed, or a leading blank the read
// would drop, would cut the connection string.
TEST_F(ConfigStoreTest, ValuesTheFileCannotHoldAreRefusedAndTheFileIsKept) {
  TSPMORVConfig config(Ini(), kKey);
  config.List().Add()->PipeName = "ok";
  config.Save();
  const std::string before = ReadFileOrEmpty(Ini());
  const struct {
    const char* field;
    std::string value;
  } cases[] = {
      {"PipeName", "a\r\nUseSend=1"},
      {"SourceNum", "1\n"},
      {"branchcode", "x\r"},
      {"ConnStr", std::string("PWD=\xf5\xa1;")},       // 0xF5 scrambles to a line feed
      {"ConnStr", std::string("\xdf\xa1" "DSN=x")},        // a leading blank after scrambling
  };
  for (const auto& c : cases) {
    TSPMORVItem& item = *config.List().Items(0);
    item = TSPMORVItem();
    item.PipeName = "ok";
    if (std::string(c.field) == "PipeName") item.PipeName = c.value;
    if (std::string(c.field) == "SourceNum") item.SourceNum = c.value;
    if (std::string(c.field) == "branchcode") item.branchcode = c.value;
    if (std::string(c.field) == "ConnStr") item.ConnStr = c.value;
    EXPECT_THROW(config.Save(), ConfigWriteError) << c.field;
    EXPECT_EQ(ReadFileOrEmpty(Ini()), before) << c.field;
  }
  // A carriage return inside a value (a hand-edited file) reads back as it
  // is, so it does not stop later saves.
  config.List().Items(0)->ConnStr = "";
  config.List().Items(0)->PipeName = "a\rb";
  config.Save();
  EXPECT_EQ(TSPMORVConfig(Ini(), kKey).List().Items(0)->PipeName, "a\rb");
  // Everything else GBK holds goes through.
  config.List().Items(0)->ConnStr = "DSN=\xcd\xa8\xb5\xc0;PWD=\xc3\xdc\xc2\xeb";
  config.Save();
  EXPECT_EQ(TSPMORVConfig(Ini(), kKey).List().Items(0)->ConnStr,
            "DSN=\xcd\xa8\xb5\xc0;PWD=\xc3\xdc\xc2\xeb");
}

TEST_F(ConfigStoreTest, SavingAnEmptyListRemovesOnlyChannelSections) {
  WriteFileOrDie(Ini(), "[Main]\r\nA=1\r\n[PipeSet0]\r\nPipeNO=1\r\n[PipeSet1]\r\n");
  TSPMORVConfig config(Ini(), kKey);
  ASSERT_EQ(config.List().Count(), 2);
  config.List().Clear();
  config.Save();
  EXPECT_EQ(ReadFileOrEmpty(Ini()), "[Main]\r\nA=1\r\n");
}

TEST_F(ConfigStoreTest, NewFileIsPrivateAndExistingModeIsKept) {
  TSPMORVConfig config(Ini(), kKey);
  config.List().Add();
  config.Save();
  struct stat st;
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod(Ini().c_str(), 0640);
  config.Save();
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigStoreTest, FailedSaveRaisesAndLeavesTheOldFile) {
  WriteFileOrDie(Ini(), "[PipeSet0]\r\nPipeName=old\r\n");
  chmod(Ini().c_str(), 0644);
  chmod(tmp_.path().c_str(), 0755);
  // Root writes into read-only folders, so the save runs in a child that,
  // as root, first gives up its privileges.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    if (geteuid() != 0) chmod(tmp_.path().c_str(), 0555);
    TSPMORVConfig config(Ini(), kKey);
    if (config.List().Count() != 1) _exit(11);
    config.List().Items(0)->PipeName = "new";
    try {
      config.Save();
      _exit(12);
    } catch (const ConfigWriteError& e) {
      _exit(std::string(e.what()) == "Unable to write to " + Ini() ? 0 : 13);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(tmp_.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 load, 12 no error, 13 message";
  EXPECT_EQ(ReadFileOrEmpty(Ini()), "[PipeSet0]\r\nPipeName=old\r\n");
}

TEST_F(ConfigStoreTest, UnwritableTargetRaisesEvenForRoot) {
  // A folder where the file should be cannot be replaced by anyone.
  std::filesystem::create_directory(Ini());
  TSPMORVConfig config(Ini(), kKey);
  config.List().Add();
  EXPECT_THROW(config.Save(), ConfigWriteError);
  EXPECT_TRUE(std::filesystem::is_directory(Ini()));
}

TEST_F(ConfigStoreTest, GarbledFilesLoadWhatTheyCan) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 3000);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 20;
      bytes += r == 0 ? "\n[PipeSet" : r == 1 ? "=" : r == 2 ? "]\r\n" : std::string(1, static_cast<char>(rng()));
    }
    if (round == 0) bytes = "[PipeSet0]\n" + std::string(100000, 'x') + "\n[PipeSet1]";
    WriteFileOrDie(Ini(), bytes);
    TSPMORVConfig config(Ini(), kKey);
    config.Save();  // and what it loaded saves and loads again the same
    TSPMORVConfig again(Ini(), kKey);
    ASSERT_EQ(again.List().Count(), config.List().Count());
    for (int i = 0; i < config.List().Count(); ++i)
      ExpectSameRecord(*again.List().Items(i), *config.List().Items(i));
  }
}

TEST_F(ConfigStoreTest, ConcurrentSavesKeepEveryChannelsMark) {
  TSPMORVConfig config(Ini(), kKey);
  constexpr int kChannels = 6, kSaves = 40;
  for (int i = 0; i < kChannels; ++i) config.List().Add()->UpSMSSeq.store(0);
  std::vector<std::thread> workers;
  for (int i = 0; i < kChannels; ++i) {
    workers.emplace_back([&, i] {
      for (int s = 1; s <= kSaves; ++s) {
        config.List().Items(i)->UpSMSSeq.store(s);
        config.Save();
      }
    });
  }
  for (auto& w : workers) w.join();
  TSPMORVConfig again(Ini(), kKey);
  ASSERT_EQ(again.List().Count(), kChannels);
  for (int i = 0; i < kChannels; ++i) EXPECT_EQ(again.List().Items(i)->UpSMSSeq.load(), kSaves);
}

// A save killed at any moment leaves a file that loads as the old list or
// as the new one, never as anything else.
TEST_F(ConfigStoreTest, SaveKilledHalfwayLeavesAValidFile) {
  auto names_of = [](const TSPMORVConfig& c) {
    std::string s;
    for (int i = 0; i < c.List().Count(); ++i) s += c.List().Items(i)->PipeName + "|";
    return s;
  };
  {
    TSPMORVConfig config(Ini(), kKey);
    for (int i = 0; i < 50; ++i) config.List().Add()->PipeName = "A" + std::to_string(i);
    config.Save();
  }
  const std::string list_a = names_of(TSPMORVConfig(Ini(), kKey));
  std::string list_b;
  for (int i = 0; i < 80; ++i) list_b += "B" + std::to_string(i) + "|";

  std::mt19937 rng(3);
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TSPMORVConfig config(Ini(), kKey);
      for (;;) {
        const bool to_b = config.List().Count() == 50;
        config.List().Clear();
        for (int i = 0; i < (to_b ? 80 : 50); ++i)
          config.List().Add()->PipeName = (to_b ? "B" : "A") + std::to_string(i);
        config.Save();
      }
    }
    usleep(1000 + rng() % 20000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string loaded = names_of(TSPMORVConfig(Ini(), kKey));
    ASSERT_TRUE(loaded == list_a || loaded == list_b) << "round " << round << ": " << loaded;
  }
}

}  // namespace
}  // namespace spmorv
