#include "config/morv_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/encrypt.h"
#include "common/service_log.h"
#include "platform/files.h"
#include "platform/profile_ini.h"
#include "platform/text_encoding.h"
#include "receive/receive_side.h"
#include "send/send_side.h"
#include "support/log_lines.h"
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
      // Cut at 2047 bytes by a read, possibly inside a character.
      {"PipeName", std::string(2047, 'n') + "\xb2\xe9"},
      {"SourceNum", std::string(2048, '1')},
      {"branchcode", std::string(3000, 'b')},
      // 2047 bytes, but 0xF5 is stored as three.
      {"ConnStr", "\xbc\xbc\xca\xf5" + std::string(2043, 'c')},
  };
  for (const auto& c : cases) {
    TSPMORVItem& item = *config.List().Items(0);
    item = TSPMORVItem();
    item.PipeName = "ok";
    if (std::string(c.field) == "PipeName") item.PipeName = c.value;
    if (std::string(c.field) == "SourceNum") item.SourceNum = c.value;
    if (std::string(c.field) == "branchcode") item.branchcode = c.value;
    if (std::string(c.field) == "ConnStr") item.ConnStr = c.value;
    try {
      config.Save();
      ADD_FAILURE() << c.field << " was saved";
    } catch (const ConfigWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(c.field) + " of channel 0 "),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadFileOrEmpty(Ini()), before) << c.field;
  }
  // Values that the file holds whole go through.
  config.List().Items(0)->PipeName = std::string(2047, 'n');
  config.List().Items(0)->ConnStr = std::string(2047, 'c');
  config.Save();
  EXPECT_EQ(TSPMORVConfig(Ini(), kKey).List().Items(0)->PipeName, std::string(2047, 'n'));
  EXPECT_EQ(TSPMORVConfig(Ini(), kKey).List().Items(0)->ConnStr, std::string(2047, 'c'));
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

// Every GBK character, at the front, inside and at the end of a connection
// string, comes back from the file as it was, under the default key and
// under one whose escape byte is not the scramble of ESC (every fifth lead
// byte there). A string that the plain scramble stored whole is stored
// exactly so, as before.
TEST_F(ConfigStoreTest, EveryGbkCharacterRoundTripsThroughTheFile) {
  for (const uint8_t key : {kKey, uint8_t{0x5A}}) {
    int escaped = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; lead += key == kKey ? 1 : 5) {
      std::vector<std::string> texts;
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        texts.push_back(pair);
        texts.push_back(pair + "UID=\xbc\xbc\xca\xf5\xb2\xbf;PWD=" + pair);  // 技术部
      }
      // Files of a few dozen channels: loading looks every key up by name.
      constexpr std::size_t kPerFile = 42;
      for (std::size_t first = 0; first < texts.size(); first += kPerFile) {
        const std::size_t n = std::min(kPerFile, texts.size() - first);
        {
          TSPMORVConfig config(Ini(), key);
          config.List().Clear();
          for (std::size_t i = 0; i < n; ++i) config.List().Add()->ConnStr = texts[first + i];
          config.Save();
        }
        const TSPMORVConfig again(Ini(), key);
        const IniDocument doc = IniDocument::Parse(ReadFileOrEmpty(Ini()));
        ASSERT_EQ(again.List().Count(), static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
          const std::string& t = texts[first + i];
          ASSERT_EQ(again.List().Items(static_cast<int>(i))->ConnStr, t)
              << "key " << int{key} << ", lead " << lead << ", text " << first + i;
          const std::string plain = TEncrypt::ScrambleConnStr(t, key);
          const std::string stored = *doc.Get("PipeSet" + std::to_string(i), "ConnStr");
          if (plain.find('\r') == std::string::npos && IniDocument::ReadsBackIntact(plain) &&
              TEncrypt::UnscrambleConnStr(plain, key) == t)
            ASSERT_EQ(stored, plain) << "lead " << lead << ", text " << first + i;
          else
            ++escaped;
        }
      }
    }
    EXPECT_GT(escaped, 100) << "key " << int{key};
  }
}

// MORV.ini as the library wrote it before connection strings were escaped
// (tests/config/data): a carriage return inside a value, a last byte traded
// with 0xFF, a key byte stored as 'A'.
TEST_F(ConfigStoreTest, AFileOfTheEarlierFormatLoadsAsItDid) {
  const std::string fixture =
      ReadFileOrEmpty(SPMORV_SOURCE_DIR "/tests/config/data/morv_before_escape.ini");
  ASSERT_FALSE(fixture.empty());
  WriteFileOrDie(Ini(), fixture);
  const TSPMORVConfig config(Ini(), kKey);
  ASSERT_EQ(config.List().Count(), 5);
  const struct {
    int no;
    std::string name, conn;
  } expected[] = {
      {1, "\xcd\xa8\xb5\xc0\xd2\xbb", "DRIVER={SQLite3};Database=/var/lib/morv/gw.db;PWD=s3cr'et=;"},
      {2, "gbk", "DSN=\xcd\xf8\xb9\xd8;UID=\xd3\xaa\xd2\xb5\xb2\xbf;APP=\xf2\xa1;PWD=x"},
      {3, "traded", "PWD=\xb0\xdf"},
      {4, "keybyte", "PWD=x\xbey "},
      {5, "", ""},
  };
  for (int i = 0; i < 5; ++i) {
    const TSPMORVItem& it = *config.List().Items(i);
    EXPECT_EQ(it.PipeNO, expected[i].no);
    EXPECT_EQ(it.PipeName, expected[i].name);
    EXPECT_EQ(it.ConnStr, expected[i].conn);
    EXPECT_EQ(it.UpSMSSeq.load(), expected[i].no * 100);
    EXPECT_EQ(it.SendType, 1 + expected[i].no % 3);
    EXPECT_EQ(it.UseLong, 3);
    EXPECT_EQ(it.branchcode, "0001");
  }
}

// A save killed before its rename leaves a full copy of the file. Copies
// of processes that have ended go at the next load or save; a running
// process's copy and files of other names stay.
TEST_F(ConfigStoreTest, TemporaryFilesOfEndedProcessesAreRemoved) {
  auto ended_pid = [] {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return static_cast<uint32_t>(pid);
  };
  const std::string stale = ReplacementTempPath(Ini(), ended_pid(), 3);
  const std::string live = ReplacementTempPath(Ini(), CurrentProcessId(), 900);
  const std::string others[] = {Ini() + ".tmp", Ini() + ".tmp12", Ini() + ".tmpx_1",
                                tmp_.File("OTHER.ini.tmp1_1"),
                                ReplacementTempPath(tmp_.File("OTHER.ini"), ended_pid(), 0)};
  for (const std::string& f : others) WriteFileOrDie(f, "x");
  WriteFileOrDie(stale, "[PipeSet0]\r\nConnStr=secret\r\n");
  WriteFileOrDie(live, "x");

  TSPMORVConfig config(Ini(), kKey);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  for (const std::string& f : others) EXPECT_TRUE(std::filesystem::exists(f)) << f;

  const std::string stale_again = ReplacementTempPath(Ini(), ended_pid(), 0);
  WriteFileOrDie(stale_again, "x");
  config.Save();
  EXPECT_FALSE(std::filesystem::exists(stale_again));
  EXPECT_TRUE(std::filesystem::exists(live));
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
      // The system's reason, as the dialog's message and the log line show it.
      _exit(std::string(e.what()) == "Unable to write to " + Ini() + ": Permission denied" ? 0 : 13);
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

// A file that is there but cannot be read loads as an empty list that is
// no picture of it: no save writes that list over the channels, also once
// the file can be read again, until a load has read it.
TEST_F(ConfigStoreTest, AFileThatCouldNotBeReadIsNeverSavedOver) {
  const std::string channels = "[PipeSet0]\r\nPipeNO=1\r\n[PipeSet1]\r\nPipeNO=2\r\n";
  WriteFileOrDie(Ini(), channels);
  // Root reads a file of mode 000: the load runs in a child that owns the
  // file and, as root, first gives up its privileges.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (chown(Ini().c_str(), 65534, 65534) != 0 || chown(tmp_.path().c_str(), 65534, 65534) != 0 ||
                           setuid(65534) != 0))
      _exit(10);
    chmod(Ini().c_str(), 0);
    TSPMORVConfig config(Ini(), kKey);
    if (config.List().Count() != 0) _exit(11);
    if (config.LoadError() != "Unable to read " + Ini() + ": Permission denied") _exit(12);
    chmod(Ini().c_str(), 0600);  // mended while the list is in memory
    config.List().Add()->PipeNO = 7;
    try {
      config.Save();
      _exit(13);
    } catch (const ConfigWriteError& e) {
      if (std::string(e.what()) != "Unable to write to " + Ini() +
                                       ": its channels could not be read when it was loaded (Permission denied)")
        _exit(14);
    }
    config.Load();  // now it reads, and saves again
    if (config.List().Count() != 2 || !config.LoadError().empty()) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 list, 12 load error, 13 saved, 14 message, 15 reload";
  EXPECT_EQ(ReadFileOrEmpty(Ini()), channels);

  // A folder where the file should be: refused for root too.
  std::filesystem::remove(Ini());
  std::filesystem::create_directory(Ini());
  TSPMORVConfig folder(Ini(), kKey);
  EXPECT_EQ(folder.LoadError(), "Unable to read " + Ini() + ": Is a directory");
}

// The sides start from that empty list; each start says why it is empty.
TEST_F(ConfigStoreTest, ASideStartedOnAFileThatCouldNotBeReadSaysWhy) {
  std::filesystem::create_directory(Ini());
  TSPMORVConfig config(Ini(), kKey);
  SetTheConfig(&config);
  kit::HostKit kit{kit::HostOptions{}};
  SendSide& send = SendSide::Instance();
  send.Start(kit.Context());
  for (int i = 0; i < 2000 && send.IsStarting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(send.IsStarting());
  send.FreeStartingThread();
  send.Free();
  ReceiveSide& receive = ReceiveSide::Instance();
  receive.Start(kit.Context());
  receive.Free();
  SetTheConfig(nullptr);
  const test::LogLine said{kLogColorError, Gbk(u8"读取通道配置出错: Unable to read ") + Ini() + ": Is a directory"};
  EXPECT_EQ(test::TakeScreen(kit), (std::vector<test::LogLine>{said, said}));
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
    // That load removed whatever copy the killed save left.
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      EXPECT_EQ(e.path().filename().string(), "MORV.ini") << "round " << round;
  }
}

}  // namespace
}  // namespace spmorv
