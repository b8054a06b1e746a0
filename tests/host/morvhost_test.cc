// morvhost loads the real plug-in and reports what it says; its settings
// come from the command line and a settings file.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "morvhost_process.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace spmorv::test {
namespace {

TEST(MorvhostTest, PrintsVersionAndChannels) {
  TempDir home;
  // The channel name is written as the GBK bytes CD A8 B5 C0, while the check below looks for E9
  // 80 9A E9 81 93, the same two characters in UTF-8. A pipes command that passed the file's bytes
  // through unconverted would fail there.
  WriteFileOrDie(home.File("MORV.ini"),
                 "[PipeSet0]\r\nPipeNO=1\r\nPipeName=\xcd\xa8\xb5\xc0\r\nUseSend=1\r\n"
                 "[PipeSet1]\r\nPipeNO=2\r\nPipeName=B\r\n");
  // The command prints the plug-in's version string alone; the option of the same name adds the
  // host's own line and the library's path.
  EXPECT_EQ(RunMorvhost({"version"}).output, "1.0.3.3;20120628\n");
  const MorvhostOutcome versions = RunMorvhost({"--version"});
  EXPECT_EQ(versions.status, 0);
  EXPECT_EQ(versions.output, "morvhost 1.0.3.3 (20120628)\nplug-in " SPMORV_PLUGIN_PATH ": 1.0.3.3;20120628\n");
  const MorvhostOutcome pipes = RunMorvhost({"--home", home.path(), "pipes"});
  EXPECT_EQ(pipes.status, 0);
  // PipeSet0 sets UseSend and leaves out the receiving switch, so this also shows that a switch
  // missing from MORV.ini reads as off.
  EXPECT_NE(pipes.output.find("send: yes  receive: no"), std::string::npos) << pipes.output;
  EXPECT_NE(pipes.output.find("1      \xe9\x80\x9a\xe9\x81\x93"), std::string::npos) << pipes.output;  // 通道
  EXPECT_NE(pipes.output.find("2      B"), std::string::npos) << pipes.output;
}

TEST(MorvhostTest, RefusesUnknownCommandsAndMissingLibraries) {
  const MorvhostOutcome unknown = RunMorvhost({"frobnicate"});
  EXPECT_NE(unknown.output.find("unknown command 'frobnicate'"), std::string::npos);
  EXPECT_EQ(unknown.status, 2);
  // The command is valid here and the library is what fails, hence status 1 and not the 2 of a
  // wrong command line.
  EXPECT_EQ(RunMorvhost({"--lib", "/nonexistent/libSPMORV.so", "version"}).status, 1);
  const MorvhostOutcome help = RunMorvhost({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so the usage line must be the first
  // thing printed.
  EXPECT_EQ(help.output.rfind("usage: morvhost", 0), 0u);
  // Every setting is listed with its default.
  for (const char* name : {"--split-len N", "--exact-cut", "--page-number-format TEXT", "--advert-end DATE",
                           "--log-mode MODE", "--restart-pause S", "--metrics FILE"})
    EXPECT_NE(help.output.find(name), std::string::npos) << name;
}

// A command line, with a settings file when `file` is not empty, and what
// `morvhost settings` answers: lines it prints, or the one error line.
struct SettingsCase {
  // Names the case in failure messages, since the whole table runs inside one test.
  const char* what;
  // Empty means no file is written and no --settings is passed, not that an empty settings file is
  // read.
  std::string file;
  // May hold the word settings itself when its place matters; otherwise the loop appends it as the
  // command.
  std::vector<std::string> args;
  // Each entry must match whole lines. An entry with \n inside also fixes their order and that
  // nothing stands between them, which is how an advert is shown to keep its own end date.
  std::vector<std::string> lines;  // expected among the settings printed
  // When set, it must equal the entire output, so a second message or a partial listing fails too.
  // When empty, the run must succeed.
  std::string error;               // expected error line (exit status 2) instead
};

TEST(MorvhostTest, SettingsComeFromTheFileAndTheOptionsOverrideThem) {
  TempDir dir;
  // One path serves all the cases: the expected errors quote it, and each case that has a file
  // writes its own text there before the run.
  const std::string f = dir.File("morvhost.conf");
  // Positions in the expected errors count bytes from 1. In a file they run from the start of the
  // line: "advert = " takes 9 bytes, so a bad first byte of the value is column 10. For an option
  // they run from the start of the value: "DSN=p;PWD=" takes 10 bytes, so the character after it
  // is byte 11.
  const std::vector<SettingsCase> cases = {
      {"defaults", "", {},
       {"user = admin", "split-len = 70", "exact-cut = no", "page-numbers = no", "log-mode = daily",
        "log-max-lines = 100000", "restart = yes", "restart-pause = 60", "until-sent = ", "metrics-interval = 5"},
       ""},
      {"every message rule and the service log from the file",
       "# a comment\n; another\n\nsplit-len = 50\nexact-cut = yes\npage-numbers=yes\n"
       "page-number-format = \xe7\xac\xac" "m/n\n"  // 第m/n
       "mobile-prefixes = 139\nunicom-prefixes = 130\ntelecom-prefixes = 133\n"
       "log-dir = /var/log/morv\nlog-mode = lines-stamped\nlog-max-lines = 10\n"
       "base-package = yes\nservice-running = yes\nuser = ops\n"
       "advert = A\nadvert-end = 2028-02-29\nadvert = B\n",
       {},
       {"split-len = 50", "exact-cut = yes", "page-numbers = yes", "page-number-format = \xe7\xac\xac" "m/n",
        "mobile-prefixes = 139", "unicom-prefixes = 130", "telecom-prefixes = 133", "log-dir = /var/log/morv",
        "log-mode = lines-stamped", "log-max-lines = 10", "base-package = yes", "service-running = yes",
        "user = ops", "advert = A\nadvert-end = 2028-02-29\nadvert = B\nsend-only = no"},
       ""},
      {"options override the file, adverts as a whole",
       "split-len = 50\nexact-cut = yes\nadvert = A\nrestart = no\n",
       {"--split-len", "40", "--exact-cut=no", "--advert", "C", "--advert-end", "2030-01-31", "--restart"},
       {"split-len = 40", "exact-cut = no", "advert = C\nadvert-end = 2030-01-31\nsend-only = no", "restart = yes"},
       ""},
      {"the platform's password is masked", "", {"--platform", "DSN=p;UID=u;PWD=secret;"},
       {"platform = DSN=p;UID=u;PWD=******;"}, ""},
      {"libpq's password too", "", {"--platform", "DSN=p;pqopt={sslmode=require password=secret}"},
       {"platform = DSN=p;pqopt={sslmode=require password=******}"}, ""},
      // Texts reach the platform's GBK records whole, or not at all.
      {"a file saved in GBK", "split-len = 5\nadvert = \xa1\xbe\xc0\xed\xb2\xc6\xa1\xbf\n", {}, {},  // 【理财】
       "morvhost: " + f + ":2: advert: not UTF-8 at column 10 (save the file as UTF-8)\n"},
      {"a GBK name", "\xd3\xc3\xbb\xa7 = x\n", {}, {},
       "morvhost: " + f + ":1: not UTF-8 at column 1 (save the file as UTF-8)\n"},
      {"a GBK option", "", {"--user", "\xb9\xdc\xc0\xed"}, {}, "morvhost: --user: not UTF-8 at byte 1 of the value\n"},
      {"a character GBK lacks", "", {"--advert=ok\xf0\x9f\x98\x80"}, {},
       "morvhost: --advert: '\xf0\x9f\x98\x80' at byte 3 of the value has no GBK character (the platform's texts "
       "are GBK)\n"},
      {"a password's character GBK lacks, not shown", "", {"--platform", "DSN=p;PWD=\xf0\x9f\x98\x80"}, {},
       "morvhost: --platform: a character at byte 11 of the value has no GBK character (the platform's texts "
       "are GBK)\n"},
      {"a file's character GBK lacks", "page-number-format = \xed\x95\x9c m/n\n", {}, {},  // a Hangul syllable
       "morvhost: " + f + ":1: page-number-format: '\xed\x95\x9c' at column 22 has no GBK character (the "
       "platform's texts are GBK)\n"},
      {"negative split length", "", {"--split-len", "-1"}, {},
       "morvhost: --split-len: '-1' is not a whole number from 1 up\n"},
      {"non-numeric split length", "", {"--split-len=7a"}, {},
       "morvhost: --split-len: '7a' is not a whole number from 1 up\n"},
      {"no date", "advert = A\nadvert-end = 2026-02-30\n", {}, {},
       "morvhost: " + f + ":2: advert-end: '2026-02-30' is not a date yyyy-mm-dd (or empty for none)\n"},
      {"an end date without an advert", "\nadvert-end = 2026-01-01\n", {}, {},
       "morvhost: " + f + ":2: advert-end: '2026-01-01' has no advert before it\n"},
      {"unknown key", "split-len = 5\nsplitlen = 5\n", {}, {},
       "morvhost: " + f + ":2: unknown setting 'splitlen'\n"},
      {"a line that is no setting", "[morvhost]\n", {}, {},
       "morvhost: " + f + ":1: not a setting (name = value): '[morvhost]'\n"},
      {"a yes/no that is neither", "", {"--page-numbers=maybe"}, {},
       "morvhost: --page-numbers: 'maybe' is not yes or no\n"},
      {"unknown log mode", "", {"--log-mode", "weekly"}, {},
       "morvhost: --log-mode: 'weekly' is not daily, lines, daily-stamped or lines-stamped\n"},
      {"a value missing at the end", "", {"settings", "--restart-pause"}, {}, "morvhost: --restart-pause needs a value\n"},
      {"two settings files", "split-len = 5\n", {"--settings", "/etc/other.conf"}, {},
       "morvhost: --settings given twice: " + f + " and /etc/other.conf\n"},
      {"a folder as the settings file", "", {"--settings", dir.path()}, {},
       "morvhost: cannot read the settings file " + dir.path() + ": Is a directory\n"},
      {"an empty settings file name", "", {"--settings="}, {}, "morvhost: --settings needs a file\n"},
      // A word refused is repeated with its passwords masked.
      {"a mistyped option", "", {"--platfrom=DSN=p;UID=u;PWD=secret;"}, {},
       "morvhost: unknown option '--platfrom=DSN=p;UID=u;PWD=******;' (morvhost --help lists them)\n"},
      {"a connection string for a command", "", {"DSN=p;PWD=secret;"}, {},
       "morvhost: unknown command 'DSN=p;PWD=******;' (morvhost --help lists them)\n"},
      {"a connection string after the command", "", {"settings", "DSN=p;pqopt={password=secret}"}, {},
       "morvhost: unexpected argument 'DSN=p;pqopt={password=******}'\n"},
      {"nothing to run", "", {"--send-only", "--receive-only"}, {},
       "morvhost: send-only and receive-only together leave nothing to run\n"},
  };
  for (const SettingsCase& c : cases) {
    std::vector<std::string> args;
    if (!c.file.empty()) {
      WriteFileOrDie(f, c.file);
      // The file's option goes first and the case's own arguments follow, so a case that passes
      // --settings again makes it the second one, and the error names the two paths in that order.
      args = {"--settings", f};
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Matches the bare word only, not --settings. The case of a missing value relies on this: a
    // word appended after --restart-pause would be taken as its value, and the error would never
    // appear.
    if (std::find(args.begin(), args.end(), "settings") == args.end()) args.push_back("settings");
    const MorvhostOutcome out = RunMorvhost(args);
    if (!c.error.empty()) {
      EXPECT_EQ(out.status, 2) << c.what;
      EXPECT_EQ(out.output, c.error) << c.what;
      continue;
    }
    EXPECT_EQ(out.status, 0) << c.what << "\n" << out.output;
    // The cases that succeed with a password all use "secret", so this catches it anywhere in the
    // listing, not just on the platform line. Error cases need no such check, as their whole
    // output is compared.
    EXPECT_EQ(out.output.find("secret"), std::string::npos) << c.what;
    // The newlines around each entry stop "split-len = 5" from matching "split-len = 50", and make
    // "until-sent = " prove an empty value. They also mean an entry cannot match the very first
    // line printed.
    for (const std::string& line : c.lines)
      EXPECT_NE(out.output.find("\n" + line + "\n"), std::string::npos) << c.what << ": " << line << "\n"
                                                                       << out.output;
  }
}

TEST(MorvhostTest, TheSettingsPrintedReadBackAsTheSame) {
  TempDir dir;
  // Picks values away from the defaults, among them a non-ASCII advert with an end date, because a
  // setting lost on the way back would otherwise return as its default and go unnoticed.
  const MorvhostOutcome first = RunMorvhost({"--split-len", "9", "--page-numbers", "--advert", "\xe5\xb9\xbf\xe5\x91\x8a",
                                             "--advert-end", "2027-01-01", "--log-mode", "lines",
                                             "--until-up", "3", "settings"});
  // Stops here on failure, since this output becomes the settings file of the second run.
  ASSERT_EQ(first.status, 0) << first.output;
  WriteFileOrDie(dir.File("printed.conf"), first.output);
  const MorvhostOutcome again = RunMorvhost({"--settings", dir.File("printed.conf"), "settings"});
  EXPECT_EQ(again.status, 0) << again.output;
  // Compares everything, so whatever is printed around the settings must also be accepted by the
  // reader and must not depend on where the values came from.
  EXPECT_EQ(again.output, first.output);
}

TEST(MorvhostTest, BadSettingsStopBeforeAnythingIsLoaded) {
  TempDir dir;
  // The bad value is named, not the library that could not have loaded.
  const MorvhostOutcome bad = RunMorvhost({"--lib", "/nonexistent/lib.so", "--home", dir.path(), "--split-len",
                                           "0", "run"});
  // A library that cannot be loaded gives 1, so the 2 shows that the settings were checked first.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.output, "morvhost: --split-len: '0' is not a whole number from 1 up\n");
  // The run command was given this folder as its home, so a lock file here would mean that it had
  // started work before refusing the value.
  EXPECT_FALSE(FileExists(dir.File("morvhost.lock")));
  const MorvhostOutcome missing = RunMorvhost({"--settings", dir.File("none.conf"), "run"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output,
            "morvhost: cannot read the settings file " + dir.File("none.conf") + ": No such file or directory\n");
}

// The names and bytes of every file in `folder`, with their times.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  // A map sorts by file name, so two states compare equal whatever order the directory is walked
  // in.
  std::map<std::string, std::string> state;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    // Zeroed first, so that a failed stat yields a fixed time and mode instead of leftover memory.
    struct stat st {};
    stat(e.path().c_str(), &st);
    state[e.path().filename().string()] =
        ReadFileOrEmpty(e.path().string()) + "@" + std::to_string(st.st_mtime) + "/" + std::to_string(st.st_mode);
  }
  return state;
}

// A reading command beside a running service with the same log folder
// opens no log file: it neither rolls the live SmsService.log over nor
// starts a new one, and changes no file of MORV.ini's folder.
TEST(MorvhostTest, ReadingCommandsChangeNoFile) {
  // Separate folders for MORV.ini and the logs, so that a failure tells which of the two was
  // touched.
  TempDir home, logs;
  WriteFileOrDie(home.File("MORV.ini"), "[PipeSet0]\r\nPipeNO=1\r\nPipeName=A\r\nUseSend=1\r\n");
  // The service's live file, written yesterday: a log opened today would
  // roll it over.
  WriteFileOrDie(logs.File("SmsService.log"), "[2026-01-02 10:00:00] sent\n");
  // 1767348000 is 2026-01-02 10:00:00 UTC, the time in the log line above. With so old a time,
  // even rewriting the same bytes would show as a changed modification time.
  const struct utimbuf yesterday = {1767348000, 1767348000};  // 2026-01-02
  // Must come after the file is written, as writing sets the time to now, and before the state is
  // recorded below.
  ASSERT_EQ(utime(logs.File("SmsService.log").c_str(), &yesterday), 0);
  const auto logs_before = FolderState(logs.path());
  const auto home_before = FolderState(home.path());
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"version"}, {"--version"}, {"pipes"}, {"settings"}, {"status"},
        {"channels", "list"}, {"channels", "show", "1"}}) {
    std::vector<std::string> args = {"--home", home.path(), "--log-dir", logs.path()};
    args.insert(args.end(), command.begin(), command.end());
    const MorvhostOutcome out = RunMorvhost(args);
    // No service is started in this home, so status answers 3; the other commands must succeed, or
    // an early failure could pass for leaving the files alone.
    EXPECT_EQ(out.status, command[0] == "status" ? 3 : 0) << command[0] << "\n" << out.output;
    // Compared with the one state taken before the loop, so a change made by one command fails for
    // the later ones as well; the first command reported is the one to look at.
    EXPECT_EQ(FolderState(logs.path()), logs_before) << command.back();
    EXPECT_EQ(FolderState(home.path()), home_before) << command.back();
  }
}

// A MORV.ini that is there but cannot be read is said to be so, not taken
// for "no channel". (Root reads a file of mode 000; a folder in its place
// cannot be read by anyone.)
TEST(MorvhostTest, AnUnreadableChannelFileIsSaidToBeSo) {
  TempDir home;
  std::filesystem::create_directory(home.File("MORV.ini"));
  const std::string said = "morvhost: cannot read " + home.File("MORV.ini") + ": Is a directory\n";
  // Covers commands that only read the channels, one that would add to them and the service
  // itself; all must stop with the same single message.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"pipes"}, {"channels", "list"}, {"channels", "add", "UseSend=1"}, {"run"}}) {
    std::vector<std::string> args = {"--home", home.path()};
    args.insert(args.end(), command.begin(), command.end());
    const MorvhostOutcome out = RunMorvhost(args);
    // Status 1 and not 2: the command line is right, and it is the channel file that cannot be
    // read.
    EXPECT_EQ(out.status, 1) << command[0];
    EXPECT_EQ(out.output, said) << command.back();
  }
  // The add command must not have put a new file in the folder's place.
  EXPECT_TRUE(std::filesystem::is_directory(home.File("MORV.ini")));
}

}  // namespace
}  // namespace spmorv::test
