/*
 * Drives the channel dialog's model without a window: a real store is loaded from an ini file in a
 * temporary folder, and message boxes are replaced by a recorder. The model edits its own list of
 * entries, and the fields on show belong to the selected one. Edits reach that entry when the
 * selection moves or on OK, and reach the store and the file when OK succeeds. The tests therefore
 * compare four places: the shown fields, the model's entries, the store in memory and the bytes on
 * disk. The free functions that turn records into fields and back are also tested alone.
 */
#include "config/channel_dialog_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "common/encrypt.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

// Records every box and answers the Yes/No question as told.
class ScriptedPrompts : public ChannelDialogPrompts {
 public:
  // Each box is stored as one string with a tag for its kind, so a single comparison of the list
  // checks kind, text, number and order of boxes together.
  bool AskYesNo(const std::string& text) override {
    shown.push_back("ask:" + text);
    return answer_yes;
  }
  void Warn(const std::string& caption, const std::string& text) override {
    shown.push_back("warn:" + caption + ":" + text);
  }
  void Inform(const std::string& caption, const std::string& text) override {
    shown.push_back("inform:" + caption + ":" + text);
  }
  void ShowError(const std::string& text) override { shown.push_back("error:" + text); }

  // Read at the moment of the question, so a test can answer No and then Yes on the same model.
  bool answer_yes = true;
  std::vector<std::string> shown;
};

std::string Section(int i, int no, const std::string& extra = "") {
  // A channel sends to mobile numbers unless `extra` says otherwise.
  const bool own_mobile = extra.find("SendMobile=") == std::string::npos;
  // The section index and the channel number are independent: Section(0, 7) yields [PipeSet0] with
  // PipeNO=7 and PipeName=ch7. The default carrier line is left out when `extra` has its own, so
  // the key does not appear twice in the section.
  return "[PipeSet" + std::to_string(i) + "]\r\nPipeNO=" + std::to_string(no) +
         "\r\nPipeName=ch" + std::to_string(no) + "\r\n" +
         (own_mobile ? "SendMobile=1\r\n" : "") + extra;
}

class ChannelDialogModelTest : public ::testing::Test {
 protected:
  std::string Ini() const { return tmp_.File("MORV.ini"); }

  // Writes MORV.ini, loads the store and opens the dialog's model on it.
  ChannelDialogModel& Open(const std::string& ini) {
    // An empty text writes nothing, so on a fresh folder the store loads without a file.
    if (!ini.empty()) WriteFileOrDie(Ini(), ini);
    store_ = std::make_unique<TSPMORVConfig>(Ini(), kDefaultScrambleKey);
    // The model gets pointers to the context and prompts, which live on across calls of Open,
    // while the model itself is replaced. A reference from an earlier Open is dead afterwards, and
    // recorded boxes pile up until cleared.
    model_ = std::make_unique<ChannelDialogModel>(store_.get(), &context_, &prompts_);
    return *model_;
  }

  // Reads the store rather than the model, which tells whether OK has handed the edited list back.
  std::vector<std::string> StoreNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < store_->List().Count(); ++i) names.push_back(store_->List().Items(i)->PipeName);
    return names;
  }

  TempDir tmp_;
  THostContext context_{};
  ScriptedPrompts prompts_;
  std::unique_ptr<TSPMORVConfig> store_;
  // Declared last so that it is destroyed first, while the store, context and prompts it points to
  // still exist.
  std::unique_ptr<ChannelDialogModel> model_;
};

TEST_F(ChannelDialogModelTest, EmptyStoreShowsBlankValuesAndAddMakesChannelOne) {
  ChannelDialogModel& m = Open("");
  EXPECT_EQ(m.EntryCount(), 0);
  EXPECT_EQ(m.Selected(), -1);
  EXPECT_EQ(m.Fields(), BlankChannelFields());
  // The blank dialog shows 5 here, but a channel made by Add starts with 3. The two sets of
  // defaults are separate.
  EXPECT_EQ(m.Fields().fetch_sep, "5");
  m.Delete();
  EXPECT_TRUE(prompts_.shown.empty()) << "nothing selected: no question";

  m.Add();
  ASSERT_EQ(m.EntryCount(), 1);
  EXPECT_EQ(m.Selected(), 0);
  // Texts are held in GBK, so expected strings are converted from their UTF-8 literals.
  const std::string name = Gbk(u8"MORV通道[1]");
  EXPECT_EQ(m.EntryText(0), name);
  const TSPMORVItem& r = m.EntryRecord(0);
  EXPECT_EQ(r.PipeNO, 1);
  EXPECT_EQ(r.PipeName, name);
  EXPECT_TRUE(r.SendMobile && r.SendUnicome && r.SendTelecom);
  EXPECT_FALSE(r.UseSend || r.UseReceive || r.ProcessFail || r.NeedReport);
  EXPECT_EQ(r.SendThreadCnt, 1);
  EXPECT_EQ(r.FetchCnt, 500);
  EXPECT_EQ(r.FetchSep, 3);
  EXPECT_EQ(r.ProductID, 401);
  EXPECT_EQ(r.UpSMSSeq.load(), -1);
  EXPECT_EQ(r.SendType, 1);
  EXPECT_EQ(m.Fields().pipe_no, "1");
  EXPECT_EQ(m.Fields().fetch_sep, "3");
}

TEST_F(ChannelDialogModelTest, AddTakesTheSmallestUnusedPositiveNumber) {
  const std::vector<std::pair<std::vector<int>, int>> cases = {
      {{1, 2, 4}, 3}, {{2, 3}, 1}, {{-1, 0, 1}, 2}, {{5}, 1}};
  // The search starts at 1 and ignores zero and negative numbers: {-1, 0, 1} gives 2. It fills
  // gaps rather than counting on from the largest, so {1, 2, 4} gives 3, not 5.
  for (const auto& [numbers, expected] : cases) {
    std::string ini;
    for (std::size_t i = 0; i < numbers.size(); ++i) ini += Section(static_cast<int>(i), numbers[i]);
    ChannelDialogModel& m = Open(ini);
    m.Add();
    EXPECT_EQ(m.EntryRecord(m.EntryCount() - 1).PipeNO, expected) << ini;
    EXPECT_EQ(m.Selected(), m.EntryCount() - 1);
  }
}

TEST_F(ChannelDialogModelTest, OpeningShowsTheFirstRecord) {
  ChannelDialogModel& m =
      Open(Section(0, 7, "ConnStr=\r\nUseLong=5\r\nSendType=3\r\nFetchSep=9\r\nbranchcode=0012\r\n") +
           Section(1, 8));
  ASSERT_EQ(m.EntryCount(), 2);
  EXPECT_EQ(m.Selected(), 0);
  const ChannelFields& f = m.Fields();
  EXPECT_EQ(f.pipe_name, "ch7");
  EXPECT_EQ(f.pipe_no, "7");
  EXPECT_EQ(f.fetch_sep, "9");
  // The branch code is text, so its leading zeros must survive.
  EXPECT_EQ(f.branchcode, "0012");
  // UseLong is a set of bits, one per carrier. 5 is 4 + 1, which sets mobile and telecom and
  // leaves out unicom, whose bit is 2.
  EXPECT_TRUE(f.long_mobile);
  EXPECT_FALSE(f.long_unicom);
  EXPECT_TRUE(f.long_telecom);
  EXPECT_EQ(f.send_type, SendTypeChoice::kOthersOnly);
  EXPECT_TRUE(f.send_mobile);
  EXPECT_FALSE(f.send_unicome);
}

TEST_F(ChannelDialogModelTest, SelectionWritesTheShownFieldsIntoTheirRecord) {
  ChannelDialogModel& m = Open(Section(0, 1, "ProcessFail=1\r\nNeedReport=1\r\nUpSMSSeq=77\r\n") +
                               Section(1, 2));
  ChannelFields& f = m.Fields();
  f.pipe_name = "  renamed \t";
  f.source_num = " 106 ";
  f.branchcode = " 01 ";
  f.conn_str = " DSN=x; ";
  f.long_unicom = true;
  f.send_type = SendTypeChoice::kOthersOnly;
  f.use_receive = true;
  // Moving the selection is what commits the fields: they go into entry 0 before entry 1 is shown.
  m.Select(1);
  EXPECT_EQ(m.Fields().pipe_name, "ch2");
  const TSPMORVItem& r = m.EntryRecord(0);
  // Name and source number lose their outer blanks and tabs. The branch code and connection string
  // are kept exactly as typed, since blanks may matter there.
  EXPECT_EQ(r.PipeName, "renamed");
  EXPECT_EQ(r.SourceNum, "106");
  EXPECT_EQ(r.branchcode, " 01 ");
  EXPECT_EQ(r.ConnStr, " DSN=x; ");
  EXPECT_EQ(r.UseLong, 2);
  EXPECT_EQ(r.SendType, 3);
  EXPECT_TRUE(r.UseReceive);
  // No control for these: carried through.
  EXPECT_EQ(r.PipeNO, 1);
  EXPECT_TRUE(r.ProcessFail);
  EXPECT_TRUE(r.NeedReport);
  EXPECT_EQ(r.UpSMSSeq.load(), 77);
  // The entry keeps the text it was made with.
  EXPECT_EQ(m.EntryText(0), "ch1");
  m.Select(0);
  EXPECT_EQ(m.Fields().pipe_name, "renamed");
}

TEST(ChannelFieldsTest, NumberFieldsFallBackWhenNotAnInteger) {
  struct Case {
    // Member pointers let one loop pair any text field with the record number it feeds.
    std::string ChannelFields::*field;
    std::string text;
    int32_t TSPMORVItem::*target;
    int32_t expected;
  };
  // Text that is no 32-bit integer gives the field's fallback: 2147483648 is one too large and
  // yields 0, while 2147483647 is kept. The fallback for fetch_sep is 3, not the 5 of the blank
  // dialog. Blanks inside a number are dropped ("4 01" is 401), and a leading $ means hexadecimal
  // ("$10" is 16).
  const std::vector<Case> cases = {
      {&ChannelFields::fetch_cnt, "abc", &TSPMORVItem::FetchCnt, 500},
      {&ChannelFields::fetch_cnt, "20", &TSPMORVItem::FetchCnt, 20},
      {&ChannelFields::fetch_sep, "5.5", &TSPMORVItem::FetchSep, 3},
      {&ChannelFields::fetch_sep, "", &TSPMORVItem::FetchSep, 3},
      {&ChannelFields::thread_cnt, "", &TSPMORVItem::SendThreadCnt, 1},
      {&ChannelFields::thread_cnt, "99999999999", &TSPMORVItem::SendThreadCnt, 1},
      {&ChannelFields::queue_max, "2147483648", &TSPMORVItem::QueueLength, 0},
      {&ChannelFields::queue_max, "2147483647", &TSPMORVItem::QueueLength, 2147483647},
      {&ChannelFields::queue_max, "-5", &TSPMORVItem::QueueLength, -5},
      {&ChannelFields::product_id, "4 01", &TSPMORVItem::ProductID, 401},
      {&ChannelFields::product_id, "$10", &TSPMORVItem::ProductID, 16},
  };
  for (const Case& c : cases) {
    ChannelFields f = BlankChannelFields();
    f.*c.field = c.text;
    TSPMORVItem r;
    WriteChannelFields(f, &r);
    EXPECT_EQ(r.*c.target, c.expected) << "'" << c.text << "'";
  }
}

TEST(ChannelFieldsTest, SendTypeTwoStaysHiddenAndKeepsItsValue) {
  for (const auto& [stored, shown, kept] :
       std::vector<std::tuple<int, SendTypeChoice, int>>{
           {1, SendTypeChoice::kMixed, 1},
           {2, SendTypeChoice::kAnnouncementsOnly, 2},
           {3, SendTypeChoice::kOthersOnly, 3},
           {7, SendTypeChoice::kMixed, 1}}) {
    TSPMORVItem r = NewChannelRecord(1);
    // An unknown value is not preserved: 7 is shown as mixed, and writing the fields back stores
    // 1. The values 1 to 3 come back unchanged.
    r.SendType = stored;
    const ChannelFields f = ShowChannel(r);
    EXPECT_EQ(f.send_type, shown) << stored;
    WriteChannelFields(f, &r);
    EXPECT_EQ(r.SendType, kept) << stored;
  }
}

TEST(ChannelFieldsTest, KeyFilters) {
  // Codes 8 and 13 are backspace and Enter. A dot passes too, so the filter does not guarantee an
  // integer, and "5.5" still needs the fallback when the fields are written.
  for (char32_t c : {U'0', U'9', U'.', char32_t{8}, char32_t{13}}) EXPECT_TRUE(NumberEditAccepts(c));
  // The full-width zero is refused, so the test is for ASCII digits and not for digits in general.
  for (char32_t c : {U'a', U'-', U' ', U'+', U'\'', U'０', char32_t{9}}) EXPECT_FALSE(NumberEditAccepts(c));
  EXPECT_FALSE(SourceNumEditAccepts(U'\''));
  for (char32_t c : {U'a', U'"', U'1', U'通', U'`'}) EXPECT_TRUE(SourceNumEditAccepts(c));
}

TEST_F(ChannelDialogModelTest, DeleteAsksAndSelectsAsTheListDictates) {
  struct Case {
    int count, remove, selected_after;
  };
  // With two entries, deleting the first leaves one entry but no selection, and the fields go
  // blank. With three, the selection stays at 0 or moves to the entry before the deleted one.
  for (const Case c : {Case{2, 0, -1}, Case{3, 0, 0}, Case{3, 2, 1}, Case{3, 1, 0}, Case{1, 0, -1}}) {
    std::string ini;
    for (int i = 0; i < c.count; ++i) ini += Section(i, i + 1);
    ChannelDialogModel& m = Open(ini);
    m.Select(c.remove);
    // Boxes from earlier rounds of the loop would otherwise be counted below.
    prompts_.shown.clear();
    m.Delete();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0],
              "ask:" + Gbk(u8"确定要删除通道[ch") + std::to_string(c.remove + 1) + Gbk(u8"]吗？"));
    EXPECT_EQ(m.EntryCount(), c.count - 1);
    EXPECT_EQ(m.Selected(), c.selected_after) << c.count << " " << c.remove;
    if (c.selected_after < 0) {
      EXPECT_EQ(m.Fields(), BlankChannelFields());
    } else {
      EXPECT_EQ(m.Fields(), ShowChannel(m.EntryRecord(c.selected_after)));
    }
  }
}

TEST_F(ChannelDialogModelTest, DeleteAnsweredNoKeepsEverythingAndEditsOfTheDeletedGoNowhere) {
  ChannelDialogModel& m = Open(Section(0, 1) + Section(1, 2) + Section(2, 3));
  m.Select(1);
  m.Fields().pipe_name = "edited";
  // With No, even the edit that has not been committed must stay in the fields.
  prompts_.answer_yes = false;
  m.Delete();
  EXPECT_EQ(m.EntryCount(), 3);
  EXPECT_EQ(m.Selected(), 1);
  EXPECT_EQ(m.Fields().pipe_name, "edited");

  prompts_.answer_yes = true;
  m.Delete();
  ASSERT_EQ(m.EntryCount(), 2);
  EXPECT_EQ(m.EntryRecord(0).PipeName, "ch1");
  // After the deletion ch3 moves into index 1, the place of the deleted entry. If the shown fields
  // were written back by index at that point, "edited" would overwrite ch3.
  EXPECT_EQ(m.EntryRecord(1).PipeName, "ch3");
  EXPECT_EQ(m.Fields().pipe_name, "ch1");
}

TEST_F(ChannelDialogModelTest, OkWhileTheServiceRunsWarnsAndChangesNothing) {
  const std::string ini = Section(0, 1);
  ChannelDialogModel& m = Open(ini);
  // Set after the model was made: the flag is read through the context pointer at each OK, not
  // remembered from opening.
  context_.ServiceRunning = 1;
  EXPECT_FALSE(m.Ok());
  m.Fields().pipe_name = "edited";
  m.Add();
  EXPECT_FALSE(m.Ok());
  const std::string warning = "warn:" + Gbk(u8"警告") + ":" + Gbk(u8"请在停止服务后再修改通道配置！");
  EXPECT_EQ(prompts_.shown, (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
  EXPECT_EQ(StoreNames(), std::vector<std::string>{"ch1"});

  context_.ServiceRunning = 0;
  // The refused attempts kept the edits, so the same model can save them once the service has
  // stopped. The added channel is number 2 because 1 is taken.
  EXPECT_TRUE(m.Ok());
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"edited", Gbk(u8"MORV通道[2]")}));
}

TEST_F(ChannelDialogModelTest, OkRefusesASendingChannelWithoutCarrier) {
  const std::string ini = Section(0, 1) + Section(1, 2, "UseSend=1\r\nSendMobile=0\r\n") +
                          Section(2, 3, "UseSend=1\r\nSendMobile=0\r\n");
  ChannelDialogModel& m = Open(ini);
  m.Fields().pipe_name = "first edited";
  EXPECT_FALSE(m.Ok());
  // Two channels break the rule, but the check stops at the first, so one box appears.
  EXPECT_EQ(prompts_.shown, std::vector<std::string>{
                                "inform:" + Gbk(u8"提示") + ":" +
                                Gbk(u8"请先选择要发送的手机号码类型再启用发送短信功能！")});
  // The offending entry is selected so that the user sees what to correct. The edit of entry 0 was
  // committed before that, while the store and file stayed as they were.
  EXPECT_EQ(m.Selected(), 1);
  EXPECT_EQ(m.Fields().pipe_name, "ch2");
  EXPECT_EQ(m.EntryRecord(0).PipeName, "first edited");
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"ch1", "ch2", "ch3"}));

  // A channel that does not send needs no carrier.
  m.Fields().use_send = false;
  // Commits the cleared use_send into entry 1. The change to entry 2 below needs no such step,
  // because OK commits the shown fields itself.
  m.Select(2);
  m.Fields().send_telecom = true;
  EXPECT_TRUE(m.Ok());
}

TEST_F(ChannelDialogModelTest, OkHandsTheListBackAndSaves) {
  ChannelDialogModel& m = Open("[Main]\r\nkeep=1\r\n" + Section(0, 1) + Section(1, 2));
  m.Fields().pipe_name = "a,b;c";
  m.Fields().conn_str = Gbk(u8"DSN=技术部;UID=申万;");  // 0xF5 and 0xF2 scramble to line breaks
  m.Select(1);
  m.Delete();
  // Deleting channel 2 freed its number, so the new channel takes 2 again.
  m.Add();
  EXPECT_TRUE(m.Ok());
  // The single box is the question from Delete; a successful OK shows none.
  EXPECT_TRUE(prompts_.shown.size() == 1 && prompts_.shown[0].rfind("ask:", 0) == 0);
  EXPECT_EQ(m.EntryText(0), "ch1");  // the list shows the old text until reopened

  // A second store reads the file afresh, which proves what was written; StoreNames at the end
  // checks the list in memory.
  TSPMORVConfig reloaded(Ini(), kDefaultScrambleKey);
  ASSERT_EQ(reloaded.List().Count(), 2);
  EXPECT_EQ(reloaded.List().Items(0)->PipeName, "a,b;c");
  EXPECT_EQ(reloaded.List().Items(0)->ConnStr, Gbk(u8"DSN=技术部;UID=申万;"));
  EXPECT_EQ(reloaded.List().Items(1)->PipeNO, 2);
  EXPECT_EQ(reloaded.List().Items(1)->PipeName, Gbk(u8"MORV通道[2]"));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // foreign section keeps its bytes and its place.
  EXPECT_EQ(ReadFileOrEmpty(Ini()).rfind("[Main]\r\nkeep=1\r\n", 0), 0u);
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"a,b;c", Gbk(u8"MORV通道[2]")}));
}

TEST_F(ChannelDialogModelTest, FailedSaveReportsKeepsTheDialogOpenAndTheStoreAsItWas) {
  // MORV.ini in a folder that goes away after loading: the save cannot
  // write its temporary file there.
  const std::string folder = tmp_.File("home");
  const std::string moved = tmp_.File("moved");
  std::filesystem::create_directory(folder);
  const std::string ini = folder + "/MORV.ini";
  const std::string content = Section(0, 1);
  WriteFileOrDie(ini, content);
  TSPMORVConfig store(ini, kDefaultScrambleKey);
  ChannelDialogModel m(&store, &context_, &prompts_);
  m.Fields().pipe_name = "edited";
  m.Add();
  // Moving the folder away makes the save fail for every user, root included, which read-only
  // permissions would not.
  std::filesystem::rename(folder, moved);

  EXPECT_FALSE(m.Ok());
  // The message names the system's reason.
  EXPECT_EQ(prompts_.shown, std::vector<std::string>{"error:Unable to write to " + ini + ": No such file or directory"});
  // The failed save must not leave the new list in the store: it still holds one channel, while
  // the model keeps both entries for another try.
  ASSERT_EQ(store.List().Count(), 1);
  EXPECT_EQ(store.List().Items(0)->PipeName, "ch1");
  EXPECT_EQ(m.EntryCount(), 2);

  std::filesystem::rename(moved, folder);
  EXPECT_EQ(ReadFileOrEmpty(ini), content);
  // With the folder back, the same model saves the edits it had kept.
  EXPECT_TRUE(m.Ok());
  TSPMORVConfig reloaded(ini, kDefaultScrambleKey);
  ASSERT_EQ(reloaded.List().Count(), 2);
  EXPECT_EQ(reloaded.List().Items(0)->PipeName, "edited");
}

TEST_F(ChannelDialogModelTest, CancelLeavesStoreAndFileAlone) {
  const std::string ini = Section(0, 1) + Section(1, 2);
  // The returned reference is not kept, because the model is destroyed further down.
  Open(ini);
  model_->Fields().pipe_name = "x";
  model_->Add();
  model_->Select(0);
  model_->Delete();
  model_.reset();  // the dialog closes without OK
  // Edit, add and confirmed delete all touched the model's own entries, so without OK nothing has
  // reached the store.
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"ch1", "ch2"}));
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
}

}  // namespace
}  // namespace spmorv
