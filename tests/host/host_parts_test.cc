// morvhost's own pieces, without a process: the metrics file's writes,
// the day a left-over log file holds, the journal's priority prefixes and
// the service manager's datagrams.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "log_sink.h"
#include "metrics_file.h"
#include "notify_socket.h"
#include "platform/files.h"
#include "service_notify.h"
#include "support/temp_dir.h"

namespace spmorv::test {
namespace {

using host::RunMetrics;

// Puts symbolic links at the names a temporary file might get. A writer that opened one of them
// and followed the link would overwrite the victim file.
TEST(MetricsFileTest, WritesThroughNothingPlantedAndIsReadableByAll) {
  TempDir dir;
  const std::string prom = dir.File("morvhost.prom");
  const std::string victim = dir.File("MORV.ini.copy");
  WriteFileOrDie(victim, "[PipeSet0]\r\n");
  // Links planted where a temporary file could be named.
  std::vector<std::string> planted = {prom + ".tmp"};
  // The writer runs inside this test process, so the names made with the current process id are
  // ones it could really pick.
  for (unsigned n = 0; n < 4; ++n) planted.push_back(ReplacementTempPath(prom, CurrentProcessId(), n));
  for (const std::string& p : planted) ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0) << p;

  // Under this mask a newly created file would end up at most 0600. The 0644 expected below
  // therefore shows that the mode is set apart from the mask.
  const mode_t old_umask = umask(077);
  RunMetrics m;
  m.sent = 7;
  m.log_lines_failed = 3;
  m.written_at = 1798200000;
  std::string error;
  const bool written = host::WriteMetricsFile(prom, m, &error);
  // Put back before the assertion, which would leave the test on failure and pass the strict mask
  // on to later tests.
  umask(old_umask);
  ASSERT_TRUE(written) << error;

  EXPECT_EQ(ReadFileOrEmpty(victim), "[PipeSet0]\r\n");
  const std::string text = ReadFileOrEmpty(prom);
  // The line feeds on both sides pin the match to a whole line, so a longer metric name or the
  // value 70 does not pass.
  EXPECT_NE(text.find("\nmorvhost_sent_total 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n# TYPE morvhost_log_lines_failed_total counter\nmorvhost_log_lines_failed_total 3\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\n# TYPE morvhost_last_write_timestamp_seconds gauge\n"
                      "morvhost_last_write_timestamp_seconds 1798200000\n"),
            std::string::npos) << text;
  struct stat st {};
  // lstat() does not follow links, so a link left at the final name would show up as a link and
  // fail the next check.
  ASSERT_EQ(lstat(prom.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask 07777 also takes in the set-id and sticky bits, which have to be clear.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Only the planted links are left beside it.
  EXPECT_EQ(FolderEntryNames(dir.path()).size(), planted.size() + 2);
}

TEST(MetricsFileTest, AFolderThatCannotTakeItLeavesTheOldFileAndSaysWhy) {
  TempDir dir;
  std::string error;
  // The folder "missing" was never made, so no file can be created in it and the system's own
  // error text is expected.
  EXPECT_FALSE(host::WriteMetricsFile(dir.File("missing/morvhost.prom"), RunMetrics(), &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// utimes() takes the access time first and the modification time second; both are set to whole
// seconds. A failed assertion leaves this helper only, not the test that called it.
void SetModified(const std::string& path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(LogSinkTest, TheDayALeftOverFileHolds) {
  struct Case {
    const char* what;
    std::string content;
    std::string day;
  };
  // 2020-01-05 12:00 local time, for the files without a dated line.
  struct tm noon {};
  // struct tm counts years from 1900 and months from 0, so 120 and 0 mean January 2020.
  noon.tm_year = 120;
  noon.tm_mon = 0;
  noon.tm_mday = 5;
  noon.tm_hour = 12;
  // A negative value lets mktime() find out whether daylight saving time applies.
  noon.tm_isdst = -1;
  const time_t modified = mktime(&noon);
  // The modification date, 5 January, differs from the stamped dates, so the result shows which
  // source was used. In the torn case the last line breaks off inside its stamp and the line above
  // it decides: 20200102.
  const std::vector<Case> cases = {
      {"its last line's date", "[2020-01-01 23:59:59] a\r\n[2020-01-02 00:00:01] b\r\n", "20200102"},
      {"the last dated line, below it a line that is not", "[2020-01-02 10:00:00] a\r\nSELECT 1\r\n", "20200102"},
      {"a torn last line", "[2020-01-02 10:00:00] a\r\n[2020-01-0", "20200102"},
      {"no dated line: its modification date", "no stamp\r\n", "20200105"},
      {"empty: its modification date", "", "20200105"},
      {"a stamp that is not a date", "[2020-1-02 10:00:00] a\r\n", "20200105"},
  };
  TempDir dir;
  const std::string path = dir.File("SmsService.log");
  for (const Case& c : cases) {
    WriteFileOrDie(path, c.content);
    // Has to follow the write, which sets the modification time to now.
    SetModified(path, modified);
    EXPECT_EQ(host::DayHeldBy(path), c.day) << c.what;
  }
  // A file that does not exist gives no day at all, unlike an empty one, which has a modification
  // date.
  EXPECT_EQ(host::DayHeldBy(dir.File("none.log")), "");
}

TEST(ConsoleTest, UnderTheJournalEveryLineCarriesItsPriority) {
  // The number in angle brackets is the syslog level: 3 for an error, 4 for a warning, 6 for
  // information. Without the journal the text goes out bare, still with its line feed.
  EXPECT_EQ(host::JournalLine(true, host::Priority::kError, "morvhost: x"), "<3>morvhost: x\n");
  EXPECT_EQ(host::JournalLine(true, host::Priority::kWarning, "w"), "<4>w\n");
  EXPECT_EQ(host::JournalLine(true, host::Priority::kInfo, "i"), "<6>i\n");
  EXPECT_EQ(host::JournalLine(false, host::Priority::kError, "morvhost: x"), "morvhost: x\n");

  TempDir dir;
  const std::string file = dir.File("out");
  WriteFileOrDie(file, "");
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  // The journal stream is named as device and inode, joined by a colon. A plain file can play its
  // part, since fstat() gives the same two numbers for it.
  const std::string same = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // Same device, next inode: a match on the device alone is not enough.
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  const struct {
    const char* stream;
    bool journal;
  } cases[] = {{same.c_str(), true}, {other.c_str(), false}, {nullptr, false}, {"", false},
               {"12", false},        {(same + "x").c_str(), false}};
  for (const auto& c : cases)
    EXPECT_EQ(host::StreamIsJournal(c.stream, fd), c.journal) << (c.stream != nullptr ? c.stream : "(unset)");
  close(fd);
}

TEST(ServiceNotifyTest, SendsEachStateToTheSocketNamed) {
  TempDir dir;
  NotifySocket manager(dir.File("notify"));  // names itself in NOTIFY_SOCKET
  host::NotifyReady("sent 1  received 2  failed 0");
  host::NotifyStatus("sent 3  received 2  failed 0");
  host::NotifyReloading();
  host::NotifyStopping();
  // The messages already sent wait in the socket, so they can still be read below after the
  // variable is gone.
  unsetenv("NOTIFY_SOCKET");
  // Each call of Take() gives one datagram, so the ready state and its status text have to arrive
  // together in a single message.
  EXPECT_EQ(manager.Take(), "READY=1\nSTATUS=sent 1  received 2  failed 0");
  EXPECT_EQ(manager.Take(), "STATUS=sent 3  received 2  failed 0");
  // Tests the start only, because the clock reading after it differs from run to run.
  EXPECT_EQ(manager.Take().rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u);
  EXPECT_EQ(manager.Take(), "STOPPING=1");
  // Without the variable nothing is sent, and that is no failure.
  host::NotifyStopping();
  // An empty string means that no datagram was waiting.
  EXPECT_EQ(manager.Take(), "");
  EXPECT_TRUE(host::NotifyService("STOPPING=1"));
}

}  // namespace
}  // namespace spmorv::test
