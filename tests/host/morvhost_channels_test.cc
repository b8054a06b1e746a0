// `morvhost channels` edits MORV.ini by the dialog's rules, on real files,
// and keeps off a folder that a run holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/morv_config.h"
#include "morvhost_process.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"

namespace spmorv::test {
namespace {

// Each test gets its own home folder, and each command is a process of its own, so what carries
// over from one command to the next has to be on disk.
class MorvhostChannelsTest : public ::testing::Test {
 protected:
  // Options go before the command word and its arguments after it, for example --home DIR
  // --service-running channels delete 1.
  MorvhostOutcome Channels(const std::vector<std::string>& words, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"--home", home_.path()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("channels");
    args.insert(args.end(), words.begin(), words.end());
    return RunMorvhost(args);
  }
  // Gives the file as stored, so a comparison also notices a rewrite that leaves the values alike.
  std::string Ini() const { return ReadFileOrEmpty(home_.File("MORV.ini")); }

  TempDir home_;
};

TEST_F(MorvhostChannelsTest, AddSetDeleteRoundTripThroughTheStore) {
  // A new channel has the dialog's defaults, then the keys given.
  MorvhostOutcome add = Channels({"add", "PipeName=\xe4\xb8\x8a\xe6\xb5\xb7",
                                  "ConnStr=DSN=gw;UID=u;PWD=s3cret;pqopt={sslmode=disable password=pq5ecret};",
                                  "UseSend=1", "UseReceive=1", "UpSMSSeq=0", "UseLong=2", "SourceNum=10657"});
  ASSERT_EQ(add.status, 0) << add.output;
  EXPECT_NE(add.output.find("ConnStr=DSN=gw;UID=u;PWD=******;pqopt={sslmode=disable password=******};\n"),
            std::string::npos)
      << add.output;
  // Neither secret contains the other, so the two searches speak for the outer and the nested
  // password separately.
  EXPECT_EQ(add.output.find("s3cret"), std::string::npos);
  EXPECT_EQ(add.output.find("pq5ecret"), std::string::npos);
  // The lock file, which outlives the edit and which anyone may read,
  // names the command word only.
  EXPECT_EQ(ReadFileOrEmpty(home_.File("morvhost.lock")).substr(
                ReadFileOrEmpty(home_.File("morvhost.lock")).find(' ')),
            " channels\n");
  {
    // A fresh store reads what the process left in the file. The block ends it before the next
    // command changes that file.
    TSPMORVConfig store(home_.File("MORV.ini"));
    ASSERT_EQ(store.List().Count(), 1);
    const TSPMORVItem& r = *store.List().Items(0);
    EXPECT_EQ(r.PipeNO, 1);
    // The name came in as UTF-8 on the command line and is kept as GBK.
    EXPECT_EQ(r.PipeName, Utf8ToGbk("上海"));
    EXPECT_EQ(r.ConnStr, "DSN=gw;UID=u;PWD=s3cret;pqopt={sslmode=disable password=pq5ecret};");  // in full
    // Only UseSend and UseReceive were given; the three carrier switches are on by default.
    EXPECT_TRUE(r.UseSend && r.UseReceive && r.SendMobile && r.SendUnicome && r.SendTelecom);
    EXPECT_EQ(r.UseLong, 2);
    // This value and the three after it were not given, so they show the defaults of a new
    // channel.
    EXPECT_EQ(r.FetchSep, 3);
    EXPECT_EQ(r.FetchCnt, 500);
    EXPECT_EQ(r.ProductID, 401);
    EXPECT_EQ(r.SendType, 1);
    EXPECT_EQ(r.UpSMSSeq.load(), 0);
    EXPECT_EQ(r.SourceNum, "10657");
  }
  EXPECT_EQ(Ini().find("s3cret"), std::string::npos);  // scrambled in the file

  // The masked password given back keeps the real one; the dialog's number
  // rule turns a FetchSep of 5.5 into 3.
  MorvhostOutcome set = Channels({"set", "1", "ConnStr=DSN=gw2;UID=u;PWD=******;pqopt={password=****** sslmode=require};",
                                  "FetchSep=5.5", "FetchCnt=50",
                                  "SendType=3"});
  // Both masks were sent back, and inside pqopt the password now stands before sslmode.
  ASSERT_EQ(set.status, 0) << set.output;
  MorvhostOutcome show = Channels({"show", "1"});
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.output.find("FetchSep=3\n"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("FetchCnt=50\n"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("SendType=3\n"), std::string::npos) << show.output;
  {
    TSPMORVConfig store(home_.File("MORV.ini"));
    // The nested password is found again although it moved from second to first place, so a mask
    // is filled in by its key and not by its position. The text around the masks is the new one.
    EXPECT_EQ(store.List().Items(0)->ConnStr, "DSN=gw2;UID=u;PWD=s3cret;pqopt={password=pq5ecret sslmode=require};");
  }

  // A name with a character of a user-defined area (王 AA A1) goes in and
  // comes out as the same character.
  ASSERT_EQ(Channels({"set", "1", "PipeName=\xe7\x8e\x8b\xee\x80\x80"}).status, 0);
  // The bytes EE 80 80 are U+E000 in UTF-8 and become AA A1 in GBK; CD F5 before them is the
  // ordinary character.
  EXPECT_EQ(TSPMORVConfig(home_.File("MORV.ini")).List().Items(0)->PipeName, "\xcd\xf5\xaa\xa1");
  EXPECT_NE(Channels({"show", "1"}).output.find("PipeName=\xe7\x8e\x8b\xee\x80\x80\n"), std::string::npos);
  // Puts the first name back, which the list further down expects.
  ASSERT_EQ(Channels({"set", "1", "PipeName=\xe4\xb8\x8a\xe6\xb5\xb7"}).status, 0);

  // Numbers: the smallest one not in use.
  ASSERT_EQ(Channels({"add"}).status, 0);
  // The two additions take the numbers 2 and 3. Deleting 2 then leaves a gap between 1 and 3.
  ASSERT_EQ(Channels({"add"}).status, 0);
  ASSERT_EQ(Channels({"delete", "2"}).status, 0);
  const MorvhostOutcome list = Channels({"list"});
  EXPECT_NE(list.output.find("1      send yes receive yes \xe4\xb8\x8a\xe6\xb5\xb7\n"), std::string::npos) << list.output;
  // The default name contains the channel's number, so 3 shows that the deletion did not renumber
  // the channels after the gap.
  EXPECT_NE(list.output.find("3      send no  receive no  MORV\xe9\x80\x9a\xe9\x81\x93[3]\n"), std::string::npos)
      << list.output;
  EXPECT_EQ(list.output.find("MORV\xe9\x80\x9a\xe9\x81\x93[2]"), std::string::npos) << list.output;
  // Fills the gap: with 1 and 3 in use, the new channel becomes 2.
  ASSERT_EQ(Channels({"add"}).status, 0);
  TSPMORVConfig store(home_.File("MORV.ini"));
  ASSERT_EQ(store.List().Count(), 3);
  // Channel 2 is the third item: a new channel goes to the end of the list, whatever its number.
  EXPECT_EQ(store.List().Items(2)->PipeNO, 2);
}

// Refused edits leave MORV.ini byte for byte as it was.
TEST_F(MorvhostChannelsTest, RefusalsChangeNothing) {
  // Sending has to be on in the stored channel, or switching off all three carriers in the first
  // case would break no rule.
  ASSERT_EQ(Channels({"add", "UseSend=1"}).status, 0);
  const std::string before = Ini();
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> options;
    // 1 is an edit that the dialog's rules or a running service forbid; 2 is an argument that
    // cannot be used, such as an unknown key, a malformed value or a number no channel has.
    int status;
    std::string message;
  };
  // Byte positions count from 1 within the value: "DSN=x;PWD=s" is 11 bytes long, so the bad
  // character after it is at byte 12. For SourceNum the message quotes the character, for ConnStr
  // it gives the position alone, since that character may belong to a password.
  const std::vector<Case> cases = {
      {{"set", "1", "SendMobile=0", "SendUnicome=0", "SendTelecom=0"}, {}, 1,
       "morvhost: 提示: 请先选择要发送的手机号码类型再启用发送短信功能！\n"},
      {{"set", "1", "PipeName=x"}, {"--service-running"}, 1, "morvhost: 警告: 请在停止服务后再修改通道配置！\n"},
      {{"delete", "1"}, {"--service-running"}, 1, "morvhost: 警告: 请在停止服务后再修改通道配置！\n"},
      {{"set", "1", "FetchCnt=abc"}, {}, 2,
       "morvhost: channels: FetchCnt: 'abc' is not a number (the field takes digits only)\n"},
      {{"set", "1", "SourceNum=10'6"}, {}, 2,
       "morvhost: channels: SourceNum: '10'6' has an apostrophe, which the field refuses\n"},
      {{"set", "1", "PipeNO=5"}, {}, 2, "morvhost: channels: PipeNO is not edited: the dialog keeps it as it is\n"},
      {{"set", "1", "Colour=red"}, {}, 2, "morvhost: channels: unknown key 'Colour' (the keys of MORV.ini)\n"},
      {{"set", "1", "UseSend"}, {}, 2, "morvhost: channels: 'UseSend' is not KEY=VALUE\n"},
      {{"set", "9", "UseSend=0"}, {}, 2, "morvhost: channels: no channel has the number 9\n"},
      {{"delete", "one"}, {}, 2, "morvhost: channels: 'one' is not a channel number\n"},
      // Stored in GBK exactly or not at all; a connection string is not repeated.
      {{"set", "1", "PipeName=\xb9\xe3\xb6\xab"}, {}, 2,  // 广东 in GBK
       "morvhost: channels: PipeName: not UTF-8 at byte 1 of the value\n"},
      {{"set", "1", "SourceNum=1\xf0\x9f\x98\x80"}, {}, 2,
       "morvhost: channels: SourceNum: '\xf0\x9f\x98\x80' at byte 2 of the value has no GBK character (the "
       "platform's texts are GBK)\n"},
      {{"set", "DSN=gw;PWD=TopSecret9;", "UseSend=1"}, {}, 2,
       "morvhost: channels: 'DSN=gw;PWD=******;' is not a channel number\n"},
      {{"set", "1", "=DSN=gw;PWD=TopSecret9;"}, {}, 2, "morvhost: channels: '=DSN=gw;PWD=******;' is not KEY=VALUE\n"},
      {{"set", "1", "ConnStr=DSN=x;PWD=s\xf0\x9f\x98\x80"}, {}, 2,
       "morvhost: channels: ConnStr: a character at byte 12 of the value has no GBK character (the platform's "
       "texts are GBK)\n"},
      {{"set", "1", "ConnStr=DSN=x;PWD=s\xff"}, {}, 2, "morvhost: channels: ConnStr: not UTF-8 at byte 12 of the value\n"},
  };
  // The cases share one home folder and one stored channel. That works because a refusal leaves
  // the file alone; a case that did change it would make the later comparisons fail as well.
  for (const Case& c : cases) {
    const MorvhostOutcome out = Channels(c.words, c.options);
    EXPECT_EQ(out.status, c.status) << c.words[0] << " " << c.words.back();
    // Compares the whole output, so an extra line or an unmasked password fails too.
    EXPECT_EQ(out.output, c.message);
    EXPECT_EQ(Ini(), before) << c.message;
  }
}

TEST_F(MorvhostChannelsTest, ARunHoldsTheFolderUntilItEnds) {
  // No platform to connect to: the run keeps waiting to try it again,
  // holding the folder.
  ASSERT_EQ(Channels({"add", "UseReceive=1"}).status, 0);
  // Log and metrics go to a second folder, apart from the home folder whose lock is tested.
  TempDir work;
  // The pause of 300 seconds is longer than the 120 the run may last, so it stays in its waiting
  // state for the whole test.
  BackgroundMorvhost run({"--home", home_.path(), "--restart-pause", "300", "--seconds", "120", "--metrics",
                          work.File("m.prom"), "run"},
                         work.File("run.log"));
  // The commands below have to find the folder already held, and this line appears only once the
  // run has started and failed to connect.
  ASSERT_TRUE(run.WaitForOutput("[morvhost] trying the platform connection again in 300 s", 60))
      << run.Output();
  // Polls for up to 30 seconds, 600 times 50 ms, because the metrics may be written later than the
  // log line and the status command below reads them.
  for (int i = 0; i < 600 && ReadFileOrEmpty(work.File("m.prom")).empty(); ++i) usleep(50000);
  const MorvhostOutcome status = RunMorvhost({"--home", home_.path(), "--metrics", work.File("m.prom"), "status"});
  EXPECT_EQ(status.status, 0) << status.output;
  // Compares only the start, up to the time, which differs from run to run.
  EXPECT_EQ(status.output.rfind("running: 'morvhost run' holds " + home_.path() + " (process " +
                                    std::to_string(run.pid()) + ") since ",
                                0),
            0u)
      << status.output;
  EXPECT_NE(status.output.find("\n  morvhost_sent_total 0\n"), std::string::npos) << status.output;
  EXPECT_NE(run.Output().find(
                "morvhost: no channel in MORV.ini has UseSend set: the send side is not started\n"),
            std::string::npos);

  const std::string before = Ini();
  // The same words are expected from all five refusals below: three edits and two other commands.
  const std::string held = home_.path() + " is in use by 'morvhost run' (process " + std::to_string(run.pid()) + ")";
  for (const std::vector<std::string>& words : {std::vector<std::string>{"add"},
                                                std::vector<std::string>{"set", "1", "PipeName=x"},
                                                std::vector<std::string>{"delete", "1"}}) {
    const MorvhostOutcome refused = Channels(words);
    EXPECT_EQ(refused.status, 1) << words[0];
    EXPECT_NE(refused.output.find(held), std::string::npos) << refused.output;
  }
  // Showing the configuration and starting a second run are refused as well, not only edits.
  for (const char* command : {"config", "run"}) {
    const MorvhostOutcome refused = RunMorvhost({"--home", home_.path(), command});
    EXPECT_EQ(refused.status, 1) << command;
    EXPECT_NE(refused.output.find(held), std::string::npos) << refused.output;
  }
  EXPECT_EQ(Channels({"list"}).status, 0);  // reading is harmless
  EXPECT_EQ(Ini(), before);

  // However the run ends, the kernel releases the folder.
  run.Signal(SIGKILL);
  // The process has to be gone before the next command. SIGKILL leaves it no chance to clean up,
  // so the release cannot depend on its own code.
  run.Wait(30);
  // Becomes channel 2, as the refused additions took no number; it is deleted again below.
  EXPECT_EQ(Channels({"add"}).status, 0);
  // Has no --seconds, so the SIGTERM below is what ends it.
  BackgroundMorvhost stopped({"--home", home_.path(), "--restart-pause", "300", "run"}, work.File("run2.log"));
  ASSERT_TRUE(stopped.WaitForOutput("trying the platform connection again", 60)) << stopped.Output();
  stopped.Signal(SIGTERM);
  EXPECT_EQ(stopped.Wait(60), 0) << stopped.Output();  // stopped on request
  EXPECT_EQ(Channels({"delete", "2"}).status, 0);
  const MorvhostOutcome ended = RunMorvhost({"--home", home_.path(), "status"});
  // 3 is the customary exit status of a service's status command for a service that is not
  // running.
  EXPECT_EQ(ended.status, 3);
  EXPECT_EQ(ended.output, "not running: no morvhost holds " + home_.path() + "\n");
}

// A holder's refusal and its lock file never repeat a password, also
// when the lock file is an older morvhost's, which held the whole command.
TEST_F(MorvhostChannelsTest, ALockHolderIsNamedWithoutItsArguments) {
  // The test itself holds the lock here. Close-on-exec keeps the commands it starts from
  // inheriting the descriptor, which would keep the lock alive after close().
  const int fd = open(home_.File("morvhost.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The line starts with a process id and a command word. The id is made up, so finding 17413 in
  // the messages shows that they take it from this text.
  const std::string old = "17413 channels add ConnStr=DSN=gw;UID=sp;PWD=TopSecret9; UseSend=1\n";
  ASSERT_EQ(write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
  // Without LOCK_NB a lock already taken would hang the test instead of failing it. A command
  // opens the file anew, so its own attempt conflicts with this lock.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const MorvhostOutcome refused = Channels({"add", "ConnStr=DSN=gw;UID=sp;PWD=Other7;"});
  EXPECT_EQ(refused.status, 1);
  // The exact text shows that neither the password in the old lock file nor the one just given is
  // repeated.
  EXPECT_EQ(refused.output, "morvhost: " + home_.path() + " is in use by 'morvhost channels' (process 17413): stop it first\n");
  const MorvhostOutcome status = RunMorvhost({"--home", home_.path(), "status"});
  EXPECT_EQ(status.status, 3) << status.output;  // an edit holds it, no run
  EXPECT_EQ(status.output.rfind("not running: 'morvhost channels' holds " + home_.path() + " (process 17413) since ", 0), 0u)
      << status.output;
  // Closing the last descriptor of the open file releases the lock.
  close(fd);
  EXPECT_EQ(Channels({"add", "ConnStr=DSN=gw;UID=sp;PWD=Other7;"}).status, 0);
  // The successful edit replaced the old line, so the password it held is gone from the file.
  EXPECT_EQ(ReadFileOrEmpty(home_.File("morvhost.lock")).find("Secret"), std::string::npos);
}

// Two receiving channels on one gateway each hand every uplink to the
// platform: allowed, but said wherever the channels are set or run.
TEST_F(MorvhostChannelsTest, ReceivingChannelsThatShareAGatewayAreWarnedOf) {
  // The same string goes to all three channels, so it is their switches alone that decide whether
  // a warning is due.
  const std::string gateway = "ConnStr=DSN=nowhere;UID=sp;PWD=TopSecret9;";
  ASSERT_EQ(Channels({"add", gateway, "UseReceive=1", "UpSMSSeq=0"}).status, 0);
  const MorvhostOutcome send_only = Channels({"add", gateway, "UseSend=1"});
  // Channel 2 shares the gateway but only sends, so it does not count as a second receiver.
  EXPECT_EQ(send_only.output.find("warning"), std::string::npos) << send_only.output;
  const std::string warning =
      "morvhost: warning: channels 1 and 3 receive from the same gateway 'DSN=nowhere;UID=sp;PWD=******;': each "
      "reads every uplink from its own UpSMSSeq, so the platform gets each uplink 2 times\n";
  // This is channel 3. The warning names 1 and 3, leaves out the sender between them and says 2
  // times, once for each receiver.
  const MorvhostOutcome second = Channels({"add", gateway, "UseReceive=1", "UpSMSSeq=0"});
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.output.find(warning), std::string::npos) << second.output;
  // An edit of an existing channel brings the warning as an addition does, now with three numbers
  // and 3 times.
  const MorvhostOutcome third = Channels({"set", "2", "UseReceive=1", "UpSMSSeq=0"});
  EXPECT_EQ(third.status, 0);
  EXPECT_NE(third.output.find("morvhost: warning: channels 1, 2 and 3 receive from the same gateway "
                              "'DSN=nowhere;UID=sp;PWD=******;': each reads every uplink from its own UpSMSSeq, so "
                              "the platform gets each uplink 3 times\n"),
            std::string::npos)
      << third.output;
  // Back to two receivers, so the run below has to print the same warning as the second addition.
  ASSERT_EQ(Channels({"set", "2", "UseReceive=0"}).status, 0);

  // With --restart=no a failed side is not tried again, so the run ends by itself; the 30 seconds
  // are an upper limit.
  const MorvhostOutcome run = RunMorvhost({"--home", home_.path(), "--restart=no", "--seconds", "30", "run"});
  EXPECT_EQ(run.status, 1) << run.output;  // the gateway is nowhere: the side stops by itself
  EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
  // Here the connection fails as well, so the search also covers the error messages of that
  // failure.
  EXPECT_EQ(run.output.find("TopSecret9"), std::string::npos) << run.output;
  // Without a receive side nothing is handed on twice.
  const MorvhostOutcome sending = RunMorvhost({"--home", home_.path(), "--send-only", "--seconds", "1", "run"});
  // Channels 1 and 3 are still set to receive, so it is --send-only that keeps the warning away.
  EXPECT_EQ(sending.output.find("warning"), std::string::npos) << sending.output;
  // The start-up line says where everything is.
  EXPECT_NE(run.output.find("[morvhost] home " + home_.path() + "  settings (none)  log folder (none: the screen "
                            "only)  plug-in " SPMORV_PLUGIN_PATH "\n"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace spmorv::test
