// The real dialog's widgets, driven as an operator would on the offscreen
// platform: clicks, typed keys, the modal boxes answered as they appear.
#include "ui/channel_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "common/encrypt.h"
#include "modal_answerer.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"
#include "ui/odbc_connection_dialog.h"
#include "ui/qt_text.h"

namespace spmorv {
namespace {

using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFileOrDie;

// The section index and the channel number are independent: Section(1, 2) gives [PipeSet1] with
// PipeNO=2 and PipeName=ch2. Text passed in `extra` has to bring its own line ends, since the next
// section is appended directly behind it.
std::string Section(int i, int no, const std::string& extra = "") {
  return "[PipeSet" + std::to_string(i) + "]\r\nPipeNO=" + std::to_string(no) + "\r\nPipeName=ch" +
         std::to_string(no) + "\r\n" + extra;
}

class ChannelDialogViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Destroyed before the checks, so a window that appeared while the dialog was going away would
    // still be counted.
    dialog_.reset();
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(modal_.unexpected.empty()) << modal_.unexpected.front();
    EXPECT_TRUE(modal_.AllAnswered()) << "a scripted answer found no window";
  }

  std::string Ini() const { return tmp_.File("MORV.ini"); }

  void Open(const std::string& ini) {
    // An empty argument leaves the disk as it is. Tests that seed the file themselves, or put a
    // folder in its place, rely on this.
    if (!ini.empty()) WriteFileOrDie(Ini(), ini);
    store_ = std::make_unique<TSPMORVConfig>(Ini(), kDefaultScrambleKey);
    dialog_ = std::make_unique<TfrmMORVSet>(store_.get(), &context_);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  template <typename W = QWidget>
  W* Control(const char* name) {
    // findChild searches the whole tree below the dialog by object name, so controls inside group
    // boxes are found too.
    W* w = dialog_->findChild<W*>(name);
    if (w == nullptr) ADD_FAILURE() << "no control " << name;
    return w;
  }
  QLineEdit* Edit(const char* name) { return Control<QLineEdit>(name); }
  QString Text(const char* name) { return Edit(name)->text(); }

  // The click is delivered synchronously. If it opens a modal box, this call returns only after
  // the box is closed, so the answer has to be scripted on modal_ beforehand.
  void Click(const char* name) { QTest::mouseClick(Control<QAbstractButton>(name), Qt::LeftButton); }

  void SelectRow(int row) {
    QListWidget* list = Control<QListWidget>("lbPipe");
    const QRect r = list->visualItemRect(list->item(row));
    // visualItemRect is in viewport coordinates, and the viewport is the widget that receives a
    // list's mouse events; clicking the list itself would be off by its frame.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

  // Replaces an edit's text key by key, as typed characters (any script).
  void Type(const char* name, const QString& text) {
    QLineEdit* e = Edit(name);
    e->setFocus();
    e->selectAll();
    // Deleting the selection first means each typed character meets an otherwise empty field, not
    // the old text.
    QTest::keyClick(e, Qt::Key_Delete);
    TypeAtCursor(e, text);
  }

  static void TypeAtCursor(QWidget* w, const QString& text) {
    for (const QChar c : text) {
      // The character travels as the event's text with no key code, because Chinese characters
      // have none. sendEvent returns after the widget has handled the event, so the result can be
      // checked at once.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &release);
    }
  }

  QStringList ListTexts() {
    QStringList texts;
    QListWidget* list = Control<QListWidget>("lbPipe");
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }

  TempDir tmp_;
  THostContext context_{};
  test::ModalAnswerer modal_;
  std::unique_ptr<TSPMORVConfig> store_;
  // Declared after the store and the context, whose addresses it is given, so it is also destroyed
  // before them.
  std::unique_ptr<TfrmMORVSet> dialog_;
};

TEST_F(ChannelDialogViewTest, FormHasItsCaptionFontAndEveryControlInPlace) {
  Open("");
  EXPECT_EQ(dialog_->windowTitle(), Caption(u8"MORV通道配置"));
  EXPECT_EQ(dialog_->size(), QSize(449, 584));
  EXPECT_EQ(dialog_->font().families().front(), Caption(u8"宋体"));
  EXPECT_EQ(dialog_->font().pixelSize(), 12);
  struct Placed {
    const char* name;
    QRect rect;  // inside its group, relative to the group
  };
  for (const Placed& p : std::vector<Placed>{
           {"lbPipe", {12, 24, 345, 68}},        {"btnAdd", {360, 25, 75, 25}},
           {"btnDel", {360, 57, 75, 25}},        {"edtDBStr", {87, 20, 292, 20}},
           {"btnDBSet", {382, 17, 25, 25}},      {"edtPipeName", {87, 45, 292, 20}},
           {"edtPipeNO", {87, 70, 85, 20}},      {"edtbranchcode", {294, 70, 85, 20}},
           {"edtQueueMax", {87, 96, 85, 20}},    {"edtFetchCnt", {294, 96, 85, 20}},
           {"edtThreadCnt", {87, 123, 85, 20}},  {"edtFetchSep", {294, 122, 85, 20}},
           {"edtProductID", {87, 147, 85, 20}},  {"edtSourceNum", {294, 148, 85, 20}},
           {"btnOK", {280, 549, 75, 25}},        {"btnCancel", {360, 549, 75, 25}}}) {
    QWidget* w = Control(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
  }
  // This table checks captions and positions but no sizes. The four push buttons appear in both
  // tables, so their sizes are covered above.
  struct Captioned {
    const char* name;
    std::u8string_view caption;
    QPoint at;
  };
  for (const Captioned& c : std::vector<Captioned>{
           {"rball", u8"混合发送", {27, 20}},          {"rbnote", u8"只发送公告类短信", {123, 20}},
           {"rbother", u8"只发送非公告类短信", {267, 20}}, {"chkSendMobile", u8"移动", {40, 18}},
           {"chkSendUnicome", u8"联通", {184, 18}},     {"chkSendTelecom", u8"电信", {312, 18}},
           {"chkSCommM", u8"普通短信", {16, 16}},        {"chkSLongM", u8"长短信", {16, 40}},
           {"chkSCommU", u8"普通短信", {16, 16}},        {"chkSLongU", u8"长短信", {16, 40}},
           {"chkSCommT", u8"普通短信", {16, 16}},        {"chkSLongT", u8"长短信", {16, 40}},
           {"chkUseSend", u8"发送短信", {53, 19}},       {"chkUseReceive", u8"接收短信", {263, 19}},
           {"btnAdd", u8"新建通道", {360, 25}},          {"btnDel", u8"删除通道", {360, 57}},
           {"btnOK", u8"确定", {280, 549}},             {"btnCancel", u8"取消", {360, 549}}}) {
    auto* b = Control<QAbstractButton>(c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), Caption(c.caption)) << c.name;
    EXPECT_EQ(b->pos(), c.at) << c.name;
  }
  // The option exists but is hidden. A record stored with SendType=2 therefore shows neither of
  // the two visible choices as checked, which the record selection test depends on.
  EXPECT_FALSE(Control("rbnote")->isVisible());
  EXPECT_TRUE(Edit("edtPipeNO")->isReadOnly());
  EXPECT_EQ(Edit("edtbranchcode")->maxLength(), 200);

  // Each group is flattened to title@x,y,widthxheight, so one list comparison catches a missing or
  // extra group as well as a moved one. The comparison also depends on the order in which
  // findChildren returns them.
  QStringList groups;
  for (QGroupBox* g : dialog_->findChildren<QGroupBox*>()) {
    groups << QString("%1@%2,%3,%4x%5").arg(g->title()).arg(g->x()).arg(g->y()).arg(g->width()).arg(g->height());
  }
  EXPECT_EQ(groups, (QStringList{Caption(u8"基本信息@12,104,421x177"), Caption(u8"子通道发送类型@12,292,421x53"),
                                 Caption(u8"发送手机号码类型@12,356,421x53"), Caption(u8"移动@12,418,120x65"),
                                 Caption(u8"联通@161,418,120x65"), Caption(u8"电信@313,418,120x65"),
                                 Caption(u8"启用选项@12,490,420x50")}));
  QStringList labels;
  for (QLabel* l : dialog_->findChildren<QLabel*>()) {
    labels << QString("%1@%2,%3").arg(l->text()).arg(l->x()).arg(l->y());
  }
  EXPECT_EQ(labels, (QStringList{Caption(u8"通道列表@13,8"), Caption(u8"数据库连接@10,24"),
                                 Caption(u8"通道名称@10,49"), Caption(u8"通道编号@10,75"),
                                 Caption(u8"部门ID@180,75"), Caption(u8"发送队列峰值@10,100"),
                                 Caption(u8"一次取待发短信数量@180,101"), Caption(u8"发送线程数量@10,126"),
                                 Caption(u8"发送扫描间隔@180,126"), Caption(u8"分@384,126"),
                                 Caption(u8"产品编号@10,152"), Caption(u8"来源编码@180,152")}));
}

TEST_F(ChannelDialogViewTest, BlankValuesThenAddShowsTheNewChannel) {
  Open("");
  EXPECT_TRUE(ListTexts().isEmpty());
  EXPECT_EQ(Text("edtQueueMax"), "0");
  EXPECT_EQ(Text("edtFetchCnt"), "500");
  EXPECT_EQ(Text("edtThreadCnt"), "1");
  // The blank form shows 5 while a freshly added channel shows 3. The change in this field after
  // btnAdd proves that the new record is on screen and not the blank values.
  EXPECT_EQ(Text("edtFetchSep"), "5");
  EXPECT_EQ(Text("edtProductID"), "401");
  EXPECT_EQ(Text("edtPipeName"), "");
  for (const char* checked : {"chkSendMobile", "chkSendUnicome", "chkSendTelecom", "chkSCommM",
                              "chkSCommU", "chkSCommT", "rball"}) {
    EXPECT_TRUE(Control<QAbstractButton>(checked)->isChecked()) << checked;
  }
  EXPECT_FALSE(Control<QAbstractButton>("chkUseSend")->isChecked());
  // No answer is scripted for this click, and TearDown requires that no unexpected window was
  // recorded.
  Click("btnDel");  // nothing selected: no question

  Click("btnAdd");
  EXPECT_EQ(ListTexts(), QStringList{Caption(u8"MORV通道[1]")});
  EXPECT_EQ(Control<QListWidget>("lbPipe")->currentRow(), 0);
  EXPECT_EQ(Text("edtPipeNO"), "1");
  EXPECT_EQ(Text("edtFetchSep"), "3");
}

TEST_F(ChannelDialogViewTest, TypedKeysAreFilteredAndPastedTextIsNot) {
  Open(Section(0, 1));
  // Digits and the dot pass the filter while letters and the minus sign are dropped, so a1b2.-3
  // leaves 12.3. The field can thus still hold text that is no integer, and saving has to cope
  // with it.
  Type("edtFetchCnt", "a1b2.-3");
  EXPECT_EQ(Text("edtFetchCnt"), "12.3");
  Type("edtbranchcode", "x0012");
  EXPECT_EQ(Text("edtbranchcode"), "0012");
  Type("edtSourceNum", "10'6");
  EXPECT_EQ(Text("edtSourceNum"), "106");
  QLineEdit* threads = Edit("edtThreadCnt");
  // The paste replaces the selected text. It arrives without key presses, so the letters stay in a
  // field that would refuse them when typed.
  threads->selectAll();
  QGuiApplication::clipboard()->setText("abc");
  threads->paste();
  EXPECT_EQ(threads->text(), "abc");
  Type("edtFetchSep", "5.5");
  Type("edtPipeName", QString("  ") + Caption(u8"新名称") + " ");

  // OK saves only while the service is stopped; with it running the dialog would warn and stay
  // open.
  context_.ServiceRunning = 0;
  Click("btnOK");
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  const TSPMORVItem& saved = *store_->List().Items(0);
  // None of the three malformed numbers is stored as typed: 12.3 ends up as 500, the pasted abc as
  // 1 and 5.5 as 3. The dialog accepts them without a box.
  EXPECT_EQ(saved.FetchCnt, 500) << "12.3 is no integer";
  EXPECT_EQ(saved.branchcode, "0012");
  EXPECT_EQ(saved.SourceNum, "106");
  EXPECT_EQ(saved.SendThreadCnt, 1);
  EXPECT_EQ(saved.FetchSep, 3);
  // The blanks typed around the name are trimmed, and the store holds it in GBK whereas the widget
  // holds Unicode.
  EXPECT_EQ(saved.PipeName, Gbk(u8"新名称"));
  EXPECT_EQ(ListTexts(), QStringList{"ch1"}) << "the entry keeps its text";
}

TEST_F(ChannelDialogViewTest, SelectingShowsEachRecordAndKeepsEditsOfTheOther) {
  // UseLong is a bit mask: 1 is the mobile box, 2 the Unicom box and 4 the telecom box. SendType
  // picks one radio button: 1 for rball, 2 for the hidden one and 3 for rbother.
  Open(Section(0, 1, "UseLong=2\r\nSendType=2\r\nSendMobile=1\r\n") +
       Section(1, 2, "UseLong=4\r\nSendType=3\r\nUseReceive=1\r\n"));
  EXPECT_TRUE(Control<QAbstractButton>("chkSLongU")->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>("chkSCommM")->isChecked());
  EXPECT_FALSE(Control<QAbstractButton>("rball")->isChecked());
  EXPECT_FALSE(Control<QAbstractButton>("rbother")->isChecked());
  // These two edits are made on the first record and not saved. They have to survive the switch to
  // the second record and back.
  Click("chkSLongM");
  Click("chkSendTelecom");

  SelectRow(1);
  EXPECT_EQ(Text("edtPipeName"), "ch2");
  EXPECT_TRUE(Control<QAbstractButton>("chkSLongT")->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>("chkSCommM")->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>("rbother")->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>("chkUseReceive")->isChecked());
  // Changes the second record as well, so that both directions of the switch carry an edit.
  Click("rball");
  QTest::keyClick(Control<QListWidget>("lbPipe"), Qt::Key_Up);  // the arrow keys select too
  EXPECT_EQ(Text("edtPipeName"), "ch1");
  EXPECT_TRUE(Control<QAbstractButton>("chkSLongM")->isChecked());
  EXPECT_TRUE(Control<QAbstractButton>("chkSendTelecom")->isChecked());

  Click("btnOK");
  ASSERT_EQ(dialog_->result(), QDialog::Accepted);
  // The loaded 2 plus the mobile bit 1 set by the click gives 3.
  EXPECT_EQ(store_->List().Items(0)->UseLong, 3);
  EXPECT_EQ(store_->List().Items(0)->SendType, 2) << "the hidden choice stays";
  EXPECT_TRUE(store_->List().Items(0)->SendTelecom);
  // Loaded as 3 and changed to 1 by the click on rball, although this record was not on screen
  // when OK was pressed.
  EXPECT_EQ(store_->List().Items(1)->SendType, 1);
}

TEST_F(ChannelDialogViewTest, DeleteAsksFirst) {
  Open(Section(0, 1) + Section(1, 2) + Section(2, 3));
  SelectRow(2);
  // Queued before the click, which does not return until the question is answered.
  modal_.PressOnNextBox(QMessageBox::No);
  Click("btnDel");
  EXPECT_EQ(ListTexts(), (QStringList{"ch1", "ch2", "ch3"}));
  modal_.PressOnNextBox(QMessageBox::Yes);
  Click("btnDel");
  EXPECT_EQ(ListTexts(), (QStringList{"ch1", "ch2"}));
  // ch3 was the last row, so the selection falls back to row 1, and the fields follow it.
  EXPECT_EQ(Control<QListWidget>("lbPipe")->currentRow(), 1);
  EXPECT_EQ(Text("edtPipeName"), "ch2");
  // Both questions are recorded, the refused one first, and both were about ch3.
  ASSERT_EQ(modal_.boxes.size(), 2u);
  EXPECT_EQ(modal_.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(modal_.boxes[0].text, Caption(u8"确定要删除通道[ch3]吗？"));

  // The first of two: nothing stays selected, the blank values show.
  SelectRow(0);
  modal_.PressOnNextBox(QMessageBox::Yes);
  Click("btnDel");
  EXPECT_EQ(ListTexts(), QStringList{"ch2"});
  EXPECT_TRUE(Control<QListWidget>("lbPipe")->selectedItems().isEmpty());
  EXPECT_EQ(Text("edtPipeName"), "");
  EXPECT_EQ(Text("edtFetchSep"), "5");
}

TEST_F(ChannelDialogViewTest, OkWhileTheServiceRunsWarnsAndStaysOpen) {
  const std::string ini = Section(0, 1);
  Open(ini);
  // Set after the dialog was built: the dialog reads the state through its context pointer when OK
  // is pressed, so a service started in the meantime is noticed.
  context_.ServiceRunning = 1;
  modal_.PressOnNextBox(QMessageBox::Ok);
  Click("btnOK");
  ASSERT_EQ(modal_.boxes.size(), 1u);
  EXPECT_EQ(modal_.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(modal_.boxes[0].caption, Caption(u8"警告"));
  EXPECT_EQ(modal_.boxes[0].text, Caption(u8"请在停止服务后再修改通道配置！"));
  EXPECT_TRUE(dialog_->isVisible());
  // The file is compared byte for byte, so even a rewrite with equal values in another layout
  // would fail.
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
}

TEST_F(ChannelDialogViewTest, OkRefusesASenderWithoutCarrierAndSelectsIt) {
  // The first channel has a carrier and the second is set to send but names none. Since the first
  // one is on screen at the start, the dialog has to move to row 1 by itself.
  const std::string ini = Section(0, 1, "SendMobile=1\r\n") + Section(1, 2, "UseSend=1\r\n");
  Open(ini);
  modal_.PressOnNextBox(QMessageBox::Ok);
  Click("btnOK");
  ASSERT_EQ(modal_.boxes.size(), 1u);
  EXPECT_EQ(modal_.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(modal_.boxes[0].caption, Caption(u8"提示"));
  EXPECT_EQ(modal_.boxes[0].text, Caption(u8"请先选择要发送的手机号码类型再启用发送短信功能！"));
  EXPECT_EQ(Control<QListWidget>("lbPipe")->currentRow(), 1);
  EXPECT_EQ(Text("edtPipeName"), "ch2");
  EXPECT_TRUE(dialog_->isVisible());
  // One bad channel stops the whole save; the valid first channel is not written either.
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
}

// What the operator sees while the box is up: the offending channel is
// already selected and shown, though another channel was on screen.
TEST_F(ChannelDialogViewTest, TheRefusedSenderIsOnScreenWhileItsBoxIsUp) {
  // The fetch counts 11 and 22 differ so that the field's value tells which record is displayed,
  // independently of the name and the list row.
  Open(Section(0, 1, "SendMobile=1\r\nFetchCnt=11\r\n") +
       Section(1, 2, "UseSend=1\r\nSendMobile=0\r\nSendUnicome=0\r\nSendTelecom=0\r\nFetchCnt=22\r\n"));
  ASSERT_EQ(Text("edtPipeName"), "ch1");
  // The starting values are the opposite of what is expected below, so the test also fails if the
  // callback never runs.
  int row_seen = -1;
  QString name_seen, fetch_seen;
  bool send_seen = false, mobile_seen = true;
  modal_.Then([&](QWidget* box) {
    row_seen = Control<QListWidget>("lbPipe")->currentRow();
    name_seen = Text("edtPipeName");
    fetch_seen = Text("edtFetchCnt");
    send_seen = Control<QCheckBox>("chkUseSend")->isChecked();
    mobile_seen = Control<QCheckBox>("chkSendMobile")->isChecked();
    // The callback has to close the box itself, as nothing else answers it and the click on btnOK
    // is still waiting.
    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
  });
  Click("btnOK");
  EXPECT_EQ(row_seen, 1);
  EXPECT_EQ(name_seen, "ch2");
  EXPECT_EQ(fetch_seen, "22");
  EXPECT_TRUE(send_seen);
  EXPECT_FALSE(mobile_seen);
}

TEST_F(ChannelDialogViewTest, CancelLeavesStoreAndFileAlone) {
  const std::string ini = Section(0, 1) + Section(1, 2);
  Open(ini);
  // One edit and one added channel: both stay in the dialog's own working list, so the store still
  // has two channels and the old name after Cancel.
  Type("edtPipeName", "x");
  Click("btnAdd");
  Click("btnCancel");
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(store_->List().Count(), 2);
  EXPECT_EQ(store_->List().Items(0)->PipeName, "ch1");
  EXPECT_EQ(ReadFileOrEmpty(Ini()), ini);
}

TEST_F(ChannelDialogViewTest, FailedSaveShowsTheErrorAndStaysOpen) {
  // A folder in the place of MORV.ini cannot be replaced, even by root.
  std::filesystem::create_directory(Ini());
  // Passing no text matters here, since writing the file would fail on the folder.
  Open("");
  Click("btnAdd");
  modal_.PressOnNextBox(QMessageBox::Ok);
  Click("btnOK");
  ASSERT_EQ(modal_.boxes.size(), 1u);
  EXPECT_EQ(modal_.boxes[0].icon, QMessageBox::Critical);
  // The reason dates from loading: a store that could not read its channels refuses to write, so
  // it cannot replace them with an incomplete list.
  EXPECT_EQ(modal_.boxes[0].text, QString::fromStdString("Unable to write to " + Ini() +
                                                          ": its channels could not be read when it was loaded (Is a "
                                                          "directory)"));
  EXPECT_TRUE(dialog_->isVisible());
  // The failed save leaves the store without the new channel, while the dialog still lists it and
  // the operator's work is not lost.
  EXPECT_EQ(store_->List().Count(), 0);
  EXPECT_EQ(ListTexts().size(), 1);
}

TEST_F(ChannelDialogViewTest, ConnectionFieldHidesThePasswordButKeepsIt) {
  WriteFileOrDie(Ini(), "");
  {
    // The record is written by the configuration class with the same key that Open uses, so the
    // dialog reads back what Save produced. The inner scope ends this store before the dialog's
    // own one loads the file.
    TSPMORVConfig seed(Ini(), kDefaultScrambleKey);
    seed.List().Add()->ConnStr = "DRIVER={SQLite3};Database=/x.db;PWD={top;secret};";
    seed.Save();
  }
  Open("");
  // The semicolon inside the braces belongs to the password. Cutting at the first semicolon would
  // leave part of it visible.
  EXPECT_EQ(Text("edtDBStr"), "DRIVER={SQLite3};Database=/x.db;PWD=******;");
  QLineEdit* field = Edit("edtDBStr");
  field->setFocus();
  // Moves the cursor to the end without selecting, so the typed text lands behind the mask and
  // leaves the mask intact.
  field->end(false);
  TypeAtCursor(field, "Timeout=9;");
  // The untouched mask is exchanged for the kept password, and the text around it is taken as
  // edited.
  EXPECT_EQ(dialog_->ConnectionText(), "DRIVER={SQLite3};Database=/x.db;PWD={top;secret};Timeout=9;");

  // A password typed over the mask replaces it and is hidden once the
  // field's editing ends; Enter presses no button.
  Type("edtDBStr", "DSN=gw;PWD=typed;");
  EXPECT_EQ(dialog_->ConnectionText(), "DSN=gw;PWD=typed;");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(Text("edtDBStr"), "DSN=gw;PWD=******;");
  // Still open after Enter, so the key ended the editing without reaching OK as a default button.
  EXPECT_TRUE(dialog_->isVisible());

  Click("btnOK");
  ASSERT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(store_->List().Items(0)->ConnStr, "DSN=gw;PWD=typed;");
}

TEST_F(ChannelDialogViewTest, DataLinkButtonEditsTheConnectionInOurOdbcDialog) {
  WriteFileOrDie(Ini(), "");
  {
    TSPMORVConfig seed(Ini(), kDefaultScrambleKey);
    // Port has no field of its own in the connection dialog, so it has to travel through the
    // options field and come back unchanged.
    seed.List().Add()->ConnStr = "DRIVER={PostgreSQL Unicode};Server=db1;UID=sp;PWD=old;Port=5433;";
    seed.Save();
  }
  Open("");
  // Cancel keeps the field.
  modal_.Then([](QWidget* odbc) {
    odbc->findChild<QLineEdit*>("edtServer")->setText("nowhere");
    odbc->findChild<QPushButton*>("btnCancel")->click();
  });
  Click("btnDBSet");
  EXPECT_EQ(dialog_->ConnectionText(), "DRIVER={PostgreSQL Unicode};Server=db1;UID=sp;PWD=old;Port=5433;");

  QString shown_password;
  modal_.Then([&](QWidget* odbc) {
    auto* password = odbc->findChild<QLineEdit*>("edtPassword");
    shown_password = password->displayText();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(odbc->findChild<QComboBox*>("cbDriver")->currentText(), "PostgreSQL Unicode");
    EXPECT_EQ(odbc->findChild<QLineEdit*>("edtOptions")->text(), "Port=5433;");
    odbc->findChild<QLineEdit*>("edtServer")->setText("db2");
    // The semicolon would end the value early in a connection string, so n;ew has to come back in
    // braces.
    password->setText("n;ew");
    odbc->findChild<QPushButton*>("btnOK")->click();
  });
  Click("btnDBSet");
  // displayText gives what is painted, not what is stored, so it must differ from the real
  // password.
  EXPECT_NE(shown_password, "old");
  EXPECT_EQ(dialog_->ConnectionText(), "DRIVER={PostgreSQL Unicode};Server=db2;UID=sp;PWD={n;ew};Port=5433;");
  EXPECT_EQ(Text("edtDBStr"), "DRIVER={PostgreSQL Unicode};Server=db2;UID=sp;PWD=******;Port=5433;");
}

TEST_F(ChannelDialogViewTest, OdbcDialogTestsTheConnectionForReal) {
  OdbcConnectionDialog odbc("DRIVER={SQLite3};Database=" + tmp_.File("gw.db") + ";Timeout=1000;",
                            nullptr);
  // Shown without blocking, so the test goes on to press the button itself. The channel dialog is
  // not opened here, and TearDown's reset of an empty pointer does nothing.
  odbc.show();
  modal_.PressOnNextBox(QMessageBox::Ok);
  QTest::mouseClick(odbc.findChild<QPushButton*>("btnTest"), Qt::LeftButton);
  ASSERT_EQ(modal_.boxes.size(), 1u);
  EXPECT_EQ(modal_.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(modal_.boxes[0].text, Caption(u8"测试连接成功。"));

  // No driver and no data source: the driver manager says why.
  odbc.findChild<QComboBox*>("cbDriver")->setCurrentIndex(0);
  // Index 0 stands for no driver: the DRIVER part disappears and the remaining parts stay as they
  // were.
  EXPECT_EQ(odbc.ConnectionString(), "Database=" + tmp_.File("gw.db") + ";Timeout=1000;");
  modal_.PressOnNextBox(QMessageBox::Ok);
  QTest::mouseClick(odbc.findChild<QPushButton*>("btnTest"), Qt::LeftButton);
  ASSERT_EQ(modal_.boxes.size(), 2u);
  EXPECT_EQ(modal_.boxes[1].icon, QMessageBox::Warning);
  // Only the start is fixed; what follows the opening bracket is the driver manager's own wording.
  EXPECT_TRUE(modal_.boxes[1].text.startsWith(Caption(u8"测试连接失败：\n["))) << modal_.boxes[1].text.toStdString();
}

}  // namespace
}  // namespace spmorv
