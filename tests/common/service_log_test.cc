/*
 * Drives the service log through a real host kit writing to temporary folders, with a virtual
 * clock deciding every time stamp and roll-over. Each test builds a host, reports lines through
 * its log, moves the clock where needed, then compares the drained screen lines and the files on
 * disk. The roll-over settings are daily or counted, with or without renaming the closed file. The
 * clock must be moved before the report that is meant to roll the file over, as the tests look for
 * the change only after that report.
 */
#include "common/service_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "common/log_file.h"
#include "kit/host_kit.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::ScopedClock;
using test::TempDir;
using test::VirtualClock;

// File name -> content of every file in `dir`.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = ReadFileOrEmpty(e.path().string());
  return out;
}

// Every test starts two seconds before midnight, so a small advance crosses into the next day.
class ServiceLogTest : public ::testing::Test {
 protected:
  ServiceLogTest() : scoped_(&clock_) {}

  // The log file is opened here, before any report, so a folder that cannot be opened already
  // shows in OpenFailed when the host is returned.
  std::unique_ptr<kit::HostKit> MakeHost(bool rename_on_roll, bool daily, int max_lines,
                                         const std::string& dir) {
    kit::HostOptions o;
    o.log_dir = dir;
    o.rename_on_roll = rename_on_roll;
    o.daily = daily;
    o.max_lines = max_lines;
    auto host = std::make_unique<kit::HostKit>(o);
    host->OpenLogFile();
    return host;
  }

  TempDir tmp_;
  VirtualClock clock_{{2026, 12, 21, 23, 59, 58, 0}};
  // Declared after clock_, so it is destroyed first and never outlives the clock it points to.
  ScopedClock scoped_;
};

TEST_F(ServiceLogTest, ErrorAndInfoReachScreenAndFileDetailOnlyTheFile) {
  auto host = MakeHost(true, true, 0, tmp_.path());
  LogError(host->Log(), "bad \xb6\xcc\xd0\xc5");
  LogInfo(host->Log(), "good");
  LogDetail(host->Log(), "detail");
  const auto screen = host->DrainScreen();
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_EQ(screen[0].content, "[2026-12-21 23:59:58] bad \xb6\xcc\xd0\xc5");
  EXPECT_EQ(screen[1].color, 32768);
  EXPECT_EQ(ReadFileOrEmpty(tmp_.File("SmsService.log")),
            screen[0].content + "\r\n" + screen[1].content + "\r\n" +
                "[2026-12-21 23:59:58] detail\r\n");
  // Draining empties the queue, so a second call finds nothing.
  EXPECT_TRUE(host->DrainScreen().empty());
}

TEST_F(ServiceLogTest, DailyWithRenameClosesYesterdaysFileAtMidnight) {
  auto host = MakeHost(true, true, 0, tmp_.path());
  LogInfo(host->Log(), "before");
  // 23:59:58 plus three seconds is 00:00:01, yet the closed file must carry the date of its lines,
  // 20261221, not that of the roll-over.
  clock_.Advance(3000);  // 2026-12-22 00:00:01
  LogError(host->Log(), "after");
  const auto files = Files(tmp_.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("SmsService_20261221.log"), "[2026-12-21 23:59:58] before\r\n");
  EXPECT_EQ(files.at("SmsService.log"), "[2026-12-22 00:00:01] after\r\n");
  EXPECT_STREQ(host->LogFile()->CurDate, "20261222");
}

// Without renaming, each file gets its stamped name when it is opened, so nothing has to be moved
// at a roll-over.
TEST_F(ServiceLogTest, WithoutRenameNoCurrentFileIsEverWritten) {
  for (const bool daily : {true, false}) {
    TempDir dir;
    auto host = MakeHost(false, daily, 2, dir.path());
    for (int i = 0; i < 5; ++i) {
      LogInfo(host->Log(), "line " + std::to_string(i));
      // One millisecond is enough in counted mode, because the stamp ends in milliseconds and the
      // next file gets a new name.
      clock_.Advance(daily ? 86400000 : 1);
    }
    const auto files = Files(dir.path());
    EXPECT_EQ(files.count("SmsService.log"), 0u);
    std::string all;
    for (const auto& [name, content] : files) {
      EXPECT_EQ(name.rfind("SmsService_", 0), 0u) << name;
      // The sample name fixes the length: date, time and milliseconds are 17 digits, in daily mode
      // too.
      EXPECT_EQ(name.size(), std::string("SmsService_20261221235958000.log").size()) << name;
      all += content;
    }
    for (int i = 0; i < 5; ++i) EXPECT_NE(all.find("line " + std::to_string(i)), std::string::npos);
    // Daily: the host's first file, then a new one each day; counted: a new
    // one after every two lines.
    EXPECT_EQ(files.size(), daily ? 5u : 3u);
  }
}

TEST_F(ServiceLogTest, CountedRollOverStartsTheFourthLineInANewFile) {
  auto host = MakeHost(true, false, 3, tmp_.path());
  for (int i = 1; i <= 3; ++i) LogInfo(host->Log(), "l" + std::to_string(i));
  // 23:59:58.000 plus 1234 ms gives 23:59:59.234, the stamp 20261221235959234 expected below. The
  // closed file is thus named after the moment of the roll-over, not after its first line.
  clock_.Advance(1234);
  LogInfo(host->Log(), "l4");
  EXPECT_EQ(host->LogFile()->LineCount, 1);
  const auto files = Files(tmp_.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("SmsService.log"), "[2026-12-21 23:59:59] l4\r\n");
  const std::string& closed = files.at("SmsService_20261221235959234.log");
  EXPECT_NE(closed.find("l1"), std::string::npos);
  EXPECT_NE(closed.find("l3"), std::string::npos);
}

// Neither day's lines may be lost when the dated name is taken: the older file stays as it was and
// the closed one gets the suffix _1.
TEST_F(ServiceLogTest, FailedRenameKeepsTheCurrentFilesLines) {
  auto host = MakeHost(true, true, 0, tmp_.path());
  LogInfo(host->Log(), "precious");
  // Yesterday's name is taken already, so the rename cannot use it.
  test::WriteFileOrDie(tmp_.File("SmsService_20261221.log"), "older\r\n");
  clock_.Advance(5000);
  LogInfo(host->Log(), "new day");
  const auto files = Files(tmp_.path());
  EXPECT_EQ(files.at("SmsService_20261221.log"), "older\r\n");
  EXPECT_EQ(files.at("SmsService_20261221_1.log"), "[2026-12-21 23:59:58] precious\r\n");
  EXPECT_EQ(files.at("SmsService.log"), "[2026-12-22 00:00:03] new day\r\n");
}

// Only the last folder of the path is created: "logs" appears, while "no/such/dir" lacks its
// parents and fails. A failed open must not stop the screen lines or the line count.
TEST_F(ServiceLogTest, MissingFoldersAreCreatedOneLevelOrReportedAsOpenFailed) {
  auto host = MakeHost(true, false, 1, tmp_.File("logs"));
  LogInfo(host->Log(), "one");
  EXPECT_EQ(host->LogFile()->OpenFailed, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp_.File("logs/SmsService.log")));

  auto orphan = MakeHost(true, false, 1, tmp_.File("no/such/dir"));
  EXPECT_EQ(orphan->LogFile()->OpenFailed, 1);
  LogError(orphan->Log(), "still shown");
  LogInfo(orphan->Log(), "again");
  EXPECT_EQ(orphan->DrainScreen().size(), 2u);
  EXPECT_EQ(orphan->LogFile()->LineCount, 1);  // rolled over once, then counted
}

// There is nothing to compare: the test passes if each call returns without crashing.
TEST_F(ServiceLogTest, NullLogAndBareHostAreContained) {
  LogError(nullptr, "x");
  LogDetail(nullptr, "x");
  TLogMgr bare{};
  LogInfo(&bare, "no host functions at all");
  LogDetail(&bare, "no file");
}

// Six threads write 200 lines each, 1200 in all, with a roll-over after every seven.
TEST_F(ServiceLogTest, ConcurrentReportsLoseNoLineAcrossRollOvers) {
  // The clock stands still, so every roll-over picks the same stamped name:
  // the files must be appended to, never emptied.
  auto host = MakeHost(false, false, 7, tmp_.path());
  constexpr int kThreads = 6, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "t" + std::to_string(t) + "#" + std::to_string(i);
        // Even lines go to screen and file, odd ones to the file only, so the screen must end up
        // with 600.
        if (i % 2 == 0) LogInfo(host->Log(), text); else LogDetail(host->Log(), text);
      }
    });
  }
  for (auto& th : threads) th.join();
  // A multiset keeps duplicates, so a line written twice raises the total instead of vanishing.
  std::multiset<std::string> lines;
  for (const auto& [name, content] : Files(tmp_.path())) {
    std::size_t pos = 0;
    while (pos < content.size()) {
      const auto end = content.find("\r\n", pos);
      // Stops at a line without its CR LF, which also keeps the loop from running on with npos.
      ASSERT_NE(end, std::string::npos);
      // 22 is the length of the stamp "[2026-12-21 23:59:58] ", so only the reported text is kept.
      lines.insert(content.substr(pos + 22, end - pos - 22));
      pos = end + 2;
    }
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  EXPECT_EQ(lines.count("t3#199"), 1u);
  EXPECT_EQ(host->DrainScreen().size(), static_cast<std::size_t>(kThreads * kLines / 2));
}

}  // namespace
}  // namespace spmorv
