// `morvhost run` as a service runs it at night: a log folder it cannot
// use, a disk that fills and empties again, a left-over log of another
// day, a platform that does not connect, a side that stops by itself, a
// screen that goes away, the journal, SIGHUP and the service manager.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/db_query.h"
#include "morvhost_process.h"
#include "notify_socket.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/server_pause.h"
#include "support/test_databases.h"

namespace spmorv::test {
namespace {

// A gateway that never connects: every receive start logs an error.
constexpr char kNoGateway[] = "Driver={NoSuchDriver};UID=sp;PWD=GwSecret7;";

// Counts matches that do not overlap: the search goes on behind each match, so "aa" is found once
// in "aaa". `what` must not be empty, or the search would stay at the same place for ever.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A tmpfs of its own (root only), unmounted at the end.
class SmallFileSystem {
 public:
  // `path_` is made from `dir_`, which therefore has to be declared first. The same order helps at
  // the end: the destructor's body unmounts before `dir_` is destroyed.
  SmallFileSystem(const std::string& options, unsigned long flags) : path_(dir_.File("fs")) {
    mkdir(path_.c_str(), 0755);
    // A mount that fails, as without root, is no error here. It leaves `mounted_` false, and each
    // test asks mounted() and skips what needs the file system.
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open; a
    // plain unmount would then fail as busy.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
};

// Each folder must be refused with exit status 2 and its own reason, printed exactly once, and no
// SmsService.log may appear in it.
TEST(MorvhostLogTest, RunRefusesAFolderThatCannotHoldTheLog) {
  TempDir home;
  WriteFileOrDie(home.File("a-file"), "");
  SmallFileSystem read_only("size=64k", MS_RDONLY);
  struct Case {
    const char* what;
    std::string dir;
    std::string why;
  };
  std::vector<Case> cases = {
      {"missing", home.File("missing"), "no such folder"},
      {"a file", home.File("a-file"), "not a folder"},
  };
  if (read_only.mounted()) cases.push_back({"read-only", read_only.path(), "Read-only file system"});
  for (const Case& c : cases) {
    const MorvhostOutcome out = RunMorvhost({"--home", home.path(), "--log-dir", c.dir, "run"});
    EXPECT_EQ(out.status, 2) << c.what << "\n" << out.output;
    EXPECT_EQ(Count(out.output, "morvhost: log-dir " + c.dir + ": " + c.why + "\n"), 1) << c.what << "\n"
                                                                                         << out.output;
    EXPECT_FALSE(FileExists(c.dir + "/SmsService.log")) << c.what;
  }
  // The skip comes after the loop, so the cases that need no mount have been checked by then. Only
  // the read-only row is left out.
  if (!read_only.mounted()) GTEST_SKIP() << "a read-only tmpfs needs root; the other cases ran";
}

// Sets the file's access and modification times to noon, local time, of the given day. Noon stays
// well away from a change of date, and tm_isdst = -1 lets mktime find out whether summer time
// applies. The ASSERT leaves only this helper, not the test that calls it.
void SetModified(const std::string& path, int year, int month, int day) {
  struct tm noon {};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const time_t when = mktime(&noon);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Each case puts a SmsService.log in a fresh folder, lets a short run open it and then looks at
// which name holds the old text. The file found must keep its bytes under the new name, a closed
// file already there must stay as it was, and a new SmsService.log must exist.
TEST(MorvhostLogTest, ALeftOverLogTakesTheNameOfTheDayItHolds) {
  const LocalDateTime now = RealClock().Now();
  const std::string today = "[" + FormatDateIso(now) + " 00:00:01] today\r\n";
  struct Case {
    const char* what;
    std::string left;                 // SmsService.log as found
    std::string taken;                // a closed file of that day, found too
    std::string closed_as;            // where the leftover goes; empty: stays current
  };
  const std::vector<Case> cases = {
      {"its last line's day", "[2020-01-01 23:00:00] a\r\n[2020-01-02 23:59:00] b\r\n", "",
       "SmsService_20200102.log"},
      {"no dated line: the day it was last written", "no stamp\r\n", "", "SmsService_20200105.log"},
      {"that day's name taken", "[2020-01-02 10:00:00] b\r\n", "SmsService_20200102.log",
       "SmsService_20200102_1.log"},
      {"today's: written on", today, "", ""},
  };
  for (const Case& c : cases) {
    TempDir home;
    const std::string logs = home.File("log");
    mkdir(logs.c_str(), 0755);
    WriteFileOrDie(logs + "/SmsService.log", c.left);
    // The file time, 5 January, differs from the 2 January of the dated lines, so the resulting
    // name tells which source was used: _20200102 comes from the last line, _20200105 from the
    // file time.
    SetModified(logs + "/SmsService.log", 2020, 1, 5);
    if (!c.taken.empty()) WriteFileOrDie(logs + "/" + c.taken, "earlier\r\n");
    // No channel: the run ends at once, after opening its log.
    const MorvhostOutcome out = RunMorvhost({"--home", home.path(), "--log-dir", logs, "run"});
    EXPECT_EQ(out.status, 1) << c.what << "\n" << out.output;
    if (c.closed_as.empty()) {
      // rfind with position 0 can match only at the start, so this asks whether the log still
      // begins with the old text; the run may have added lines after it. One entry in the folder
      // means nothing was closed under another name.
      EXPECT_EQ(ReadFileOrEmpty(logs + "/SmsService.log").rfind(c.left, 0), 0u) << c.what;
      EXPECT_EQ(FolderEntryNames(logs).size(), 1u) << c.what;
      continue;
    }
    EXPECT_EQ(ReadFileOrEmpty(logs + "/" + c.closed_as), c.left) << c.what;
    if (!c.taken.empty()) {
      EXPECT_EQ(ReadFileOrEmpty(logs + "/" + c.taken), "earlier\r\n") << c.what;
    }
    EXPECT_TRUE(FileExists(logs + "/SmsService.log")) << c.what;
  }
}

// Neither the platform nor the gateway has a driver that loads, so the platform test fails each
// time. With restarts off the run gives up after exactly one failure; with restarts on it tries
// again until its time is over and then ends with status 0.
TEST(MorvhostPlatformTest, APlatformThatDoesNotConnectIsTriedBeforeEachStart) {
  TempDir home;
  WriteChannels(home.File("MORV.ini"), kNoGateway, false, true);
  const std::string platform = "Driver={NoSuchDriver};UID=sms;PWD=TopSecret9;";
  const std::string failed =
      "morvhost: cannot connect to the platform database: [unixODBC][Driver Manager]Can't open lib "
      "'NoSuchDriver' : file not found";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    int min_failures;
  };
  // In the second case 1.5 s with a pause of 0.2 s leaves room for several tries. Only two are
  // asked for, so that a slow machine does not fail the test.
  const std::vector<Case> cases = {
      {"restarts off: one try, exit 1", {"--restart=no"}, 1, 1},
      {"restarts on: tried again until the stop", {"--restart-pause", "0.2", "--seconds", "1.5"}, 0, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home.path(), "--platform", platform};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("run");
    const MorvhostOutcome out = RunMorvhost(args);
    EXPECT_EQ(out.status, c.status) << c.what << "\n" << out.output;
    EXPECT_GE(Count(out.output, failed), c.min_failures) << c.what << "\n" << out.output;
    if (c.status == 1) {
      EXPECT_EQ(Count(out.output, failed), 1) << c.what;
    } else {
      EXPECT_NE(out.output.find("[morvhost] trying the platform connection again in 0.2 s\n"), std::string::npos)
          << c.what << "\n" << out.output;
    }
    // No side was started, and no password shown.
    EXPECT_EQ(out.output.find("\xe5\xbc\x80\xe5\xa7\x8b\xe8\xbf\x90\xe8\xa1\x8c"), std::string::npos) << c.what;  // 开始运行
    EXPECT_EQ(out.output.find("TopSecret9"), std::string::npos) << c.what;
  }
}

// Runs the same arguments three times, changing only where the output goes: to a pipe without a
// reader, to a file named as the journal's, and to a plain file. The platform does not connect, so
// each run has errors and notices to print before its one second is over.
TEST(MorvhostScreenTest, AClosedScreenOrTheJournalChangeTheLinesNotTheRun) {
  TempDir home;
  WriteChannels(home.File("MORV.ini"), kNoGateway, false, true);
  const std::vector<std::string> args = {"--home", home.path(), "--platform", "Driver={NoSuchDriver};",
                                         "--restart-pause", "0.2", "--seconds", "1", "run"};
  // A reader that went away: the run goes on to its end.
  const MorvhostOutcome closed = RunMorvhostWithClosedScreen(args);
  EXPECT_EQ(closed.status, 0) << closed.output;
  EXPECT_NE(closed.output.find("morvhost: cannot connect to the platform database: "), std::string::npos)
      << closed.output;

  const MorvhostOutcome journal = RunMorvhostUnderJournal(args);
  EXPECT_EQ(journal.status, 0) << journal.output;
  // The prefixes are syslog priorities as the journal reads them: 3 is an error, 4 a warning, 6
  // information.
  const std::vector<std::string> lines = {
      "<3>morvhost: cannot connect to the platform database: ",
      "<4>[morvhost] trying the platform connection again in 0.2 s\n",
      "<4>morvhost: no channel in MORV.ini has UseSend set: the send side is not started\n",
      "<6>[morvhost] done: sent 0  received 0  failed 0\n"};
  for (const std::string& line : lines) EXPECT_NE(journal.output.find(line), std::string::npos) << line << journal.output;
  // Every line carries its priority.
  std::size_t start = 0;
  // Goes from one line feed to the next, with `start` on the first character of each line. An
  // empty line fails too, since its first character is the line feed itself.
  for (std::size_t end; (end = journal.output.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_EQ(journal.output[start], '<') << journal.output.substr(start, end - start);
  // Outside the journal, no prefix.
  const MorvhostOutcome plain = RunMorvhost(args);
  EXPECT_NE(plain.output.find("\n[morvhost] done: sent 0  received 0  failed 0\n"), std::string::npos)
      << plain.output;
  EXPECT_EQ(plain.output.find("<"), std::string::npos) << plain.output;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& m : v) s += "[" + m + "] ";
  return s;
}

using MorvhostServiceTest = DatabaseTest;

// The platform connects here but the gateway does not, so the receive side starts, fails and ends.
// With --restart=no that ends the run with status 1, and the message must carry the worker's last
// error without the gateway's password.
TEST_P(MorvhostServiceTest, ASideThatStopsByItselfSaysWhatItKnows) {
  TempDir home;
  WriteChannels(home.File("MORV.ini"), kNoGateway, false, true);
  const MorvhostOutcome out =
      RunMorvhost({"--home", home.path(), "--platform", dbs_->platform(), "--restart=no", "run"});
  EXPECT_EQ(out.status, 1) << out.output;
  EXPECT_NE(out.output.find("[morvhost] the receive side stopped by itself (1 worker ran; its last error: ["),
            std::string::npos) << out.output;
  // "连接SP数据库出错：" and the driver's message, on the same line.
  const std::size_t line = out.output.find("stopped by itself");
  // The search is cut off at the line feed, so the driver's message has to be on the very line
  // that says the side stopped; the same error elsewhere in the output does not count.
  EXPECT_NE(out.output.substr(line, out.output.find('\n', line) - line)
                .find("\xe8\xbf\x9e\xe6\x8e\xa5SP\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93\xe5\x87\xba\xe9\x94\x99"
                      "\xef\xbc\x9a[unixODBC]"),
            std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("GwSecret7"), std::string::npos) << out.output;
}

TEST_P(MorvhostServiceTest, TheScreenShowsTheLiveLogWhileTheReceiveSideStarts) {
  TempDir home;
  WriteChannels(home.File("MORV.ini"), kNoGateway, false, true, 5);  // a start of 5 s
  BackgroundMorvhost run({"--home", home.path(), "--platform", dbs_->platform(), "--restart=no", "run"},
                         home.File("run.log"));
  // 开始运行 of the first worker, while the fifth is not yet made.
  ASSERT_TRUE(run.WaitForOutput("[MORV\xe9\x80\x9a\xe9\x81\x93" "1\xe6\x8e\xa5\xe6\x94\xb6\xe7\xba\xbf\xe7\xa8\x8b]"
                                "\xe5\xbc\x80\xe5\xa7\x8b\xe8\xbf\x90\xe8\xa1\x8c", 60)) << run.Output();
  // The literal is split before the digit because a hex escape takes in every hex digit that
  // follows: "\x935" would be read as one escape. The output is read again here, so this holds
  // only while the start of five workers is still going on.
  EXPECT_EQ(run.Output().find("[MORV\xe9\x80\x9a\xe9\x81\x93" "5\xe6\x8e\xa5\xe6\x94\xb6"), std::string::npos)
      << run.Output();
  EXPECT_EQ(run.Wait(60), 1) << run.Output();
}

// The disk is full before morvhost starts, so its first log lines are lost. Deleting the filler
// makes room while the run goes on. The loss and the recovery must each be told once, and what
// reached the log must be whole lines.
TEST_P(MorvhostServiceTest, AFullDiskLosesWholeLinesOnlyAndSaysSo) {
  SmallFileSystem fs("size=64k", 0);
  if (!fs.mounted()) GTEST_SKIP() << "a tmpfs needs root";
  TempDir home;
  WriteChannels(home.File("MORV.ini"), kNoGateway, false, true);
  // Fill the disk, keeping nothing back.
  const std::string filler = fs.path() + "/filler";
  {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(1000, 'x');
    // Blocks of 1000 bytes fill the disk quickly until a write fails; the single bytes after them
    // take what room is left, so that not even a short log line fits.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
  }
  BackgroundMorvhost run({"--home", home.path(), "--platform", dbs_->platform(), "--log-dir", fs.path(),
                          "--restart-pause", "0.1", "--metrics", home.File("morvhost.prom"),
                          "--metrics-interval", "0.1", "run"},
                         home.File("run.log"));
  const std::string failing = "morvhost: cannot write the service log " + fs.path() +
                              "/SmsService.log: No space left on device; its lines are lost until a write works again\n";
  ASSERT_TRUE(run.WaitForOutput(failing, 60)) << run.Output();
  // No line feed follows the 2, so 20 or 21 match as well as 2. The count goes on rising between
  // two polls, and this gives a poll that missed the exact 2 another chance.
  ASSERT_TRUE(FileEventuallyHas(home.File("morvhost.prom"), "morvhost_log_lines_failed_total 2", 60));
  // Space again.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  ASSERT_TRUE(run.WaitForOutput("morvhost: the service log " + fs.path() + "/SmsService.log is written again; ",
                                60)) << run.Output();
  // Waits for a new line directly behind the text read just now, which shows that the log keeps
  // growing after the first write that worked. If nothing was read, the first "[" is enough.
  const std::string log_before = ReadFileOrEmpty(fs.path() + "/SmsService.log");
  ASSERT_TRUE(FileEventuallyHas(fs.path() + "/SmsService.log", log_before + "[", 60));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  const std::string out = run.Output();
  EXPECT_EQ(Count(out, "cannot write the service log"), 1) << out;
  EXPECT_EQ(Count(out, "is written again"), 1) << out;

  // Whole lines only: each one a time stamp, a text and CR LF.
  const std::string log = ReadFileOrEmpty(fs.path() + "/SmsService.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = log.substr(start, end - start);
    // A stamp such as "[2020-01-02 10:00:00]" has 19 characters between its brackets, which puts
    // "]" at index 20. More than 22 characters leaves room for a separator and at least one of
    // text. A second "[" at index 1 would mean a stamp cut off after its first byte.
    EXPECT_TRUE(line.size() > 22 && line[0] == '[' && line[20] == ']' && line.find('[', 1) != 1) << line;
  }
  const std::string metrics = ReadFileOrEmpty(home.File("morvhost.prom"));
  // At least two lost lines were seen above, so a final count of 0 or 1 would mean the counter
  // went back. The line feed keeps "1" from matching 10 or 12.
  EXPECT_EQ(metrics.find("morvhost_log_lines_failed_total 0\n"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("morvhost_log_lines_failed_total 1\n"), std::string::npos) << metrics;
}

// Takes one run through a start, a refused reload, a good reload and a stop, and follows it in
// both the output and the messages to the service manager. Messages are sent out only after the
// second reload, so their parts show which split length is in force.
TEST_P(MorvhostServiceTest, SighupReloadsTheSettingsAndTellsTheServiceManager) {
  TempDir home;
  WriteChannels(home.File("MORV.ini"), dbs_->gateway(), true, false);
  NotifySocket manager(home.File("notify"));
  const std::string conf = home.File("morvhost.conf");
  // These are four lines, so the split-len line added behind them is the fifth; the refusal
  // expected below names it as ":5:". Another setting added here moves that number.
  const std::string common = "platform = " + dbs_->platform() + "\nexact-cut = yes\nmetrics = " +
                             home.File("morvhost.prom") + "\nmetrics-interval = 0.2\n";
  WriteFileOrDie(conf, common + "split-len = 70\n");
  BackgroundMorvhost run({"--settings", conf, "--home", home.path(), "run"}, home.File("run.log"));
  std::vector<std::string> got = manager.Until("READY=1", 60);
  ASSERT_EQ(got.back(), "READY=1\nSTATUS=sent 0  received 0  failed 0") << Joined(got) << run.Output();

  // A bad file is refused; the sides go on.
  WriteFileOrDie(conf, common + "split-len = 0\n");
  run.Signal(SIGHUP);
  ASSERT_TRUE(run.WaitForOutput("morvhost: reload refused, the sides go on as they were: " + conf +
                                    ":5: split-len: '0' is not a whole number from 1 up\n",
                                60)) << run.Output();

  WriteFileOrDie(conf, common + "split-len = 10\n");
  run.Signal(SIGHUP);
  got = manager.Until("READY=1", 60);
  ASSERT_EQ(got.back(), "READY=1\nSTATUS=sent 0  received 0  failed 0") << Joined(got) << run.Output();
  // The message before READY=1 is read next, so there must be at least two. It has to be the
  // RELOADING=1 one, with nothing between them.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u) << Joined(got);
  // Once each, although two SIGHUPs were sent: the refused file must not have stopped the sides.
  for (const char* line : {"[morvhost] reloading: stopping the sides\n", "[morvhost] reloading: the sides are stopped\n",
                           "[morvhost] reloading: starting the sides\n"})
    EXPECT_EQ(Count(run.Output(), line), 1) << line << run.Output();

  // The new split length shapes what is sent after the reload.
  sim::LoadSeed(sim::ParseSeedFile("[tsms_parameter]\nc_item | c_value\nSmsSignLen | 0\n"
                                   "[tsms_sendwait]\nc_mobile | c_content | c_segment | c_addadvert\n"
                                   "13800138000 | abcdefghijklmnopqrstu | 0 | 0\n",
                                   RealClock().Now()),
                *platform_, *gateway_);
  // 21 letters in parts of 10 make 10 + 10 + 1, so three parts. With the first split length of 70
  // there would be one.
  ASSERT_TRUE(FileEventuallyHas(home.File("morvhost.prom"), "morvhost_sent_total 3\n", 90))
      << ReadFileOrEmpty(home.File("morvhost.prom")) << run.Output();
  run.Signal(SIGTERM);
  got = manager.Until("STOPPING=1", 60);
  EXPECT_EQ(got.back(), "STOPPING=1") << Joined(got);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  TDbQuery rows(*gateway_);
  rows.SetSql("select c.vc2content from tl_imt_sms_content c order by c.numcontentid");
  rows.Open();
  std::vector<std::string> parts;
  for (; !rows.Eof(); rows.Next()) parts.push_back(rows.AsString(0));
  EXPECT_EQ(parts, (std::vector<std::string>{"abcdefghij", "klmnopqrst", "u"}));
  // Stopped: the gauges say so, and when the file was written.
  const std::string metrics = ReadFileOrEmpty(home.File("morvhost.prom"));
  EXPECT_NE(metrics.find("morvhost_side_running{side=\"send\"} 0\nmorvhost_side_running{side=\"receive\"} 0\n"),
            std::string::npos) << metrics;
  // Looks only at the first digit, which is 1 for present-day times in seconds since 1970; a 0 or
  // an empty value fails.
  EXPECT_NE(metrics.find("\nmorvhost_last_write_timestamp_seconds 1"), std::string::npos) << metrics;
}

SPMORV_FOR_EACH_ENGINE(MorvhostServiceTest);

// A server of the test's own, hung (SIGSTOP) while the run stops.
TEST(MorvhostStopTest, AStopThatWaitsSaysWhatItWaitsFor) {
  SPMORV_REQUIRE_POSTGRES();
  // A server of its own, since freezing a shared one would hang other tests that use it.
  PrivateServer server;
  const PostgresServer address = server.server();
  TestDatabases dbs(Engine::kPostgres, &address);
  TempDir home;
  WriteChannels(home.File("MORV.ini"), dbs.gateway(), false, true);
  BackgroundMorvhost run({"--home", home.path(), "--platform", dbs.platform(), "run"}, home.File("run.log"));
  // 连接SP数据库成功.
  ASSERT_TRUE(run.WaitForOutput("\xe8\xbf\x9e\xe6\x8e\xa5SP\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93\xe6\x88\x90\xe5\x8a\x9f", 60))
      << run.Output();
  // The order matters: the worker is connected first, then the server is frozen, and only then is
  // the stop asked for. The stop thus meets a database that accepts no work but has not closed the
  // connection, which is what makes it wait.
  ServerPause pause = ServerPause::OfDataDir(server.DataDir());
  pause.Stop();
  run.Signal(SIGTERM);
  EXPECT_TRUE(run.WaitForOutput("[morvhost] stopping: still waiting for the receive side", 60)) << run.Output();
  // The server has to go on before the wait, so that the receive side can finish; the run must
  // then still end with status 0, as a normal stop.
  pause.Resume();
  EXPECT_EQ(run.Wait(120), 0) << run.Output();
}

}  // namespace
}  // namespace spmorv::test
