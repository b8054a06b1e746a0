/*
 * Builds the channel form's widgets in code and ties them to a ChannelDialogModel that holds the
 * values being edited. User input flows from widget signals into model_.Fields(); ShowList and
 * ShowFields carry the model's state back, with showing_ raised so that a refill is not taken for
 * input. BuildControls has to run before ConnectControls, which finds buttons by object name and
 * walks the tables filled there. The connection string appears masked, so connection_shown_ keeps
 * the real text behind the mask for merging later edits.
 */
#include "ui/channel_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <exception>

#include "config/odbc_connection_fields.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/dialog_font.h"
#include "ui/key_filter.h"
#include "ui/odbc_connection_dialog.h"
#include "ui/qt_text.h"

namespace spmorv {
namespace {

// A negative width leaves the size to the widget's own content and sets only the position.
// Otherwise both sizes are applied, so a caller that gives a width must give a height as well.
void Place(QWidget* w, int x, int y, int width = -1, int height = -1) {
  if (width < 0) {
    w->adjustSize();
    w->move(x, y);
  } else {
    w->setGeometry(x, y, width, height);
  }
}

QLabel* AddLabel(QWidget* parent, std::u8string_view text, int x, int y) {
  auto* label = new QLabel(Caption(text), parent);
  Place(label, x, y);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  Place(edit, x, y, width, 20);
  return edit;
}

template <typename Button>
Button* AddButton(QWidget* parent, const char* name, std::u8string_view caption, int x, int y,
                  int width = -1, int height = -1) {
  auto* button = new Button(Caption(caption), parent);
  button->setObjectName(name);
  Place(button, x, y, width, height);
  return button;
}

QPushButton* AddPushButton(QWidget* parent, const char* name, std::u8string_view caption, int x,
                           int y) {
  auto* button = AddButton<QPushButton>(parent, name, caption, x, y, 75, 25);
  // Enter in an edit must not press a button.
  button->setAutoDefault(false);
  return button;
}

QGroupBox* AddGroup(QWidget* parent, std::u8string_view caption, int x, int y, int width,
                    int height) {
  auto* group = new QGroupBox(Caption(caption), parent);
  Place(group, x, y, width, height);
  return group;
}

// The edit is the filter's parent, so the filter is destroyed together with the edit it watches.
void Filter(QLineEdit* edit, TypedCharacterFilter::Accepts accepts) {
  edit->installEventFilter(new TypedCharacterFilter(accepts, edit));
}

}  // namespace

// The class declares prompts_ before model_, so it is built first and destroyed last, and the
// pointer given to model_ stays valid for the model's whole life.
TfrmMORVSet::TfrmMORVSet(TSPMORVConfig* store, const THostContext* context, QWidget* parent)
    : QDialog(parent),
      prompts_(this,
               [this] {
                 // This callback uses lbPipe_ and the edits, which do not exist until
                 // BuildControls has run, so it must not be invoked while the members are still
                 // being initialised.
                 ShowList();
                 ShowFields();
               }),
      model_(store, context, &prompts_) {
  setWindowTitle(Caption(u8"MORV通道配置"));
  setFont(DialogFont());
  setFixedSize(449, 584);
  const std::string icon = HostExecutableFolder() + "rkico.ico";
  if (FileExists(icon)) setWindowIcon(QIcon(QString::fromLocal8Bit(icon.c_str())));
  BuildControls();
  ConnectControls();
  ShowList();
  ShowFields();
  CenterOnDesktop();
}

void TfrmMORVSet::BuildControls() {
  AddLabel(this, u8"通道列表", 13, 8);
  lbPipe_ = new QListWidget(this);
  lbPipe_->setObjectName("lbPipe");
  lbPipe_->setSelectionMode(QAbstractItemView::SingleSelection);
  Place(lbPipe_, 12, 24, 345, 68);
  AddPushButton(this, "btnAdd", u8"新建通道", 360, 25);
  AddPushButton(this, "btnDel", u8"删除通道", 360, 57);

  QGroupBox* basic = AddGroup(this, u8"基本信息", 12, 104, 421, 177);
  AddLabel(basic, u8"数据库连接", 10, 24);
  edtDBStr_ = AddEdit(basic, "edtDBStr", 87, 20, 292);
  auto* db_set = new QToolButton(basic);
  db_set->setObjectName("btnDBSet");
  db_set->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  db_set->setToolTip(Caption(u8"设置数据库连接"));
  Place(db_set, 382, 17, 25, 25);
  AddLabel(basic, u8"通道名称", 10, 49);
  QLineEdit* name = AddEdit(basic, "edtPipeName", 87, 45, 292);
  AddLabel(basic, u8"通道编号", 10, 75);
  edtPipeNO_ = AddEdit(basic, "edtPipeNO", 87, 70, 85);
  // The channel number is display only: it is left out of text_fields_, and ShowFields fills it
  // separately.
  edtPipeNO_->setReadOnly(true);
  AddLabel(basic, u8"部门ID", 180, 75);
  QLineEdit* branch = AddEdit(basic, "edtbranchcode", 294, 70, 85);
  branch->setMaxLength(200);
  AddLabel(basic, u8"发送队列峰值", 10, 100);
  QLineEdit* queue = AddEdit(basic, "edtQueueMax", 87, 96, 85);
  AddLabel(basic, u8"一次取待发短信数量", 180, 101);
  QLineEdit* fetch_cnt = AddEdit(basic, "edtFetchCnt", 294, 96, 85);
  AddLabel(basic, u8"发送线程数量", 10, 126);
  QLineEdit* threads = AddEdit(basic, "edtThreadCnt", 87, 123, 85);
  AddLabel(basic, u8"发送扫描间隔", 180, 126);
  QLineEdit* fetch_sep = AddEdit(basic, "edtFetchSep", 294, 122, 85);
  AddLabel(basic, u8"分", 384, 126);
  AddLabel(basic, u8"产品编号", 10, 152);
  QLineEdit* product = AddEdit(basic, "edtProductID", 87, 147, 85);
  AddLabel(basic, u8"来源编码", 180, 152);
  QLineEdit* source = AddEdit(basic, "edtSourceNum", 294, 148, 85);
  // An input method can commit text without key presses, which the key filter would not see, so it
  // is switched off for these edits. The source edit takes another filter and keeps its input
  // method.
  for (QLineEdit* e : {branch, queue, fetch_cnt, threads, fetch_sep, product}) {
    Filter(e, NumberEditAccepts);
    e->setAttribute(Qt::WA_InputMethodEnabled, false);  // typed digits only
  }
  Filter(source, SourceNumEditAccepts);
  // ConnectControls and ShowFields both loop over this table, so an edit missing from it would be
  // neither stored in the model nor filled from it.
  text_fields_ = {{name, &ChannelFields::pipe_name},     {branch, &ChannelFields::branchcode},
                  {queue, &ChannelFields::queue_max},    {fetch_cnt, &ChannelFields::fetch_cnt},
                  {threads, &ChannelFields::thread_cnt}, {fetch_sep, &ChannelFields::fetch_sep},
                  {product, &ChannelFields::product_id}, {source, &ChannelFields::source_num}};

  QGroupBox* type = AddGroup(this, u8"子通道发送类型", 12, 292, 421, 53);
  rball_ = AddButton<QRadioButton>(type, "rball", u8"混合发送", 27, 20);
  rbnote_ = AddButton<QRadioButton>(type, "rbnote", u8"只发送公告类短信", 123, 20);
  // Hidden but still a member of send_type_, so a channel already set to kAnnouncementsOnly has a
  // button for ShowFields to check and keeps its type unless the operator picks another.
  rbnote_->hide();
  rbother_ = AddButton<QRadioButton>(type, "rbother", u8"只发送非公告类短信", 267, 20);
  send_type_ = new QButtonGroup(this);
  // The button ids are the enum values themselves. ShowFields casts the enum to find its button
  // and the idToggled handler casts the id back, so each SendTypeChoice the model can hold needs a
  // button here.
  send_type_->addButton(rball_, static_cast<int>(SendTypeChoice::kMixed));
  send_type_->addButton(rbnote_, static_cast<int>(SendTypeChoice::kAnnouncementsOnly));
  send_type_->addButton(rbother_, static_cast<int>(SendTypeChoice::kOthersOnly));

  QGroupBox* carriers = AddGroup(this, u8"发送手机号码类型", 12, 356, 421, 53);
  auto* mobile = AddButton<QCheckBox>(carriers, "chkSendMobile", u8"移动", 40, 18);
  auto* unicom = AddButton<QCheckBox>(carriers, "chkSendUnicome", u8"联通", 184, 18);
  auto* telecom = AddButton<QCheckBox>(carriers, "chkSendTelecom", u8"电信", 312, 18);

  struct LongGroup {
    std::u8string_view caption;
    int x;
    const char* normal;
    const char* long_name;
    bool ChannelFields::*field;
  };
  for (const LongGroup& g : {LongGroup{u8"移动", 12, "chkSCommM", "chkSLongM", &ChannelFields::long_mobile},
                             LongGroup{u8"联通", 161, "chkSCommU", "chkSLongU", &ChannelFields::long_unicom},
                             LongGroup{u8"电信", 313, "chkSCommT", "chkSLongT", &ChannelFields::long_telecom}}) {
    // Radio buttons exclude each other among siblings, so a separate box for each carrier lets its
    // pair be set independently of the other two.
    QGroupBox* box = AddGroup(this, g.caption, g.x, 418, 120, 65);
    auto* normal = AddButton<QRadioButton>(box, g.normal, u8"普通短信", 16, 16);
    auto* long_messages = AddButton<QRadioButton>(box, g.long_name, u8"长短信", 16, 40);
    long_pairs_.push_back({normal, long_messages, g.field});
  }

  QGroupBox* use = AddGroup(this, u8"启用选项", 12, 490, 420, 50);
  auto* use_send = AddButton<QCheckBox>(use, "chkUseSend", u8"发送短信", 53, 19);
  auto* use_receive = AddButton<QCheckBox>(use, "chkUseReceive", u8"接收短信", 263, 19);
  flag_fields_.push_back({mobile, &ChannelFields::send_mobile});
  flag_fields_.push_back({unicom, &ChannelFields::send_unicome});
  flag_fields_.push_back({telecom, &ChannelFields::send_telecom});
  flag_fields_.push_back({use_send, &ChannelFields::use_send});
  flag_fields_.push_back({use_receive, &ChannelFields::use_receive});

  AddPushButton(this, "btnOK", u8"确定", 280, 549);
  AddPushButton(this, "btnCancel", u8"取消", 360, 549);
}

void TfrmMORVSet::ConnectControls() {
  connect(lbPipe_, &QListWidget::itemSelectionChanged, this,
          [this] { Guarded([this] { OnSelectionChanged(); }); });
  for (const TextField& t : text_fields_) {
    // textEdited reports only the user's changes, not setText, so this handler needs no showing_
    // check. The table entry is captured by value because the loop variable is gone when the
    // signal arrives.
    connect(t.edit, &QLineEdit::textEdited, this,
            [this, t](const QString& text) { model_.Fields().*t.field = ToGbk(text); });
  }
  connect(edtDBStr_, &QLineEdit::textEdited, this,
          [this](const QString& text) { OnConnectionEdited(text); });
  // A password typed into the field is hidden once the field is left.
  connect(edtDBStr_, &QLineEdit::editingFinished, this, [this] { ShowConnection(); });
  // toggled is also emitted by setChecked, so without the showing_ check a refill from the model
  // would write back into it.
  for (const FlagField& f : flag_fields_) {
    connect(f.button, &QAbstractButton::toggled, this, [this, f](bool checked) {
      if (!showing_) model_.Fields().*f.field = checked;
    });
  }
  for (const LongPair& p : long_pairs_) {
    // Listening to one button of the pair is enough: choosing the normal button unchecks this one,
    // which then reports false.
    connect(p.long_messages, &QAbstractButton::toggled, this, [this, p](bool checked) {
      if (!showing_) model_.Fields().*p.field = checked;
    });
  }
  // A change of choice emits this twice, once for the button going off and once for the one coming
  // on. Going from rball_ to rbother_, only the second has checked true and is stored.
  connect(send_type_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!showing_ && checked) model_.Fields().send_type = static_cast<SendTypeChoice>(id);
  });
  // The type and name must match what BuildControls created: findChild returns null otherwise, and
  // the button would stay unconnected. btnDBSet is therefore looked up as a QToolButton.
  connect(findChild<QPushButton*>("btnAdd"), &QPushButton::clicked, this,
          [this] { Guarded([this] { OnAdd(); }); });
  connect(findChild<QPushButton*>("btnDel"), &QPushButton::clicked, this,
          [this] { Guarded([this] { OnDelete(); }); });
  connect(findChild<QToolButton*>("btnDBSet"), &QToolButton::clicked, this,
          [this] { Guarded([this] { OnDataLink(); }); });
  connect(findChild<QPushButton*>("btnOK"), &QPushButton::clicked, this,
          [this] { Guarded([this] { OnOk(); }); });
  connect(findChild<QPushButton*>("btnCancel"), &QPushButton::clicked, this, &QDialog::reject);
}

template <typename F>
void TfrmMORVSet::Guarded(F handler) {
  // Qt must never see an exception unwind through its event loop.
  try {
    handler();
  } catch (const std::exception& e) {
    ShowErrorBox(this, FromGbk(e.what()));
  } catch (...) {
    ShowErrorBox(this, Caption(u8"未知错误"));
  }
}

void TfrmMORVSet::ShowList() {
  // Clearing the list and setting the current row can both emit itemSelectionChanged. The flag
  // makes OnSelectionChanged ignore that, so the model's selection is not overwritten while the
  // list is being rebuilt.
  showing_ = true;
  lbPipe_->clear();
  for (int i = 0; i < model_.EntryCount(); ++i) lbPipe_->addItem(FromGbk(model_.EntryText(i)));
  if (model_.Selected() >= 0) {
    lbPipe_->setCurrentRow(model_.Selected(), QItemSelectionModel::ClearAndSelect);
  } else {
    lbPipe_->clearSelection();
  }
  showing_ = false;
}

void TfrmMORVSet::ShowFields() {
  showing_ = true;
  const ChannelFields& f = model_.Fields();
  // Each text is shown from its beginning, as the operator reads it.
  for (const TextField& t : text_fields_) {
    t.edit->setText(FromGbk(f.*t.field));
    t.edit->setCursorPosition(0);
  }
  edtPipeNO_->setText(FromGbk(f.pipe_no));
  for (const FlagField& b : flag_fields_) b.button->setChecked(f.*b.field);
  // Checking one button of a pair unchecks the other; unchecking does not.
  for (const LongPair& p : long_pairs_) (f.*p.field ? p.long_messages : p.normal)->setChecked(true);
  send_type_->button(static_cast<int>(f.send_type))->setChecked(true);
  showing_ = false;
  // Safe to call with showing_ already lowered, because the connection edit is heard through
  // textEdited, which setText does not emit.
  ShowConnection();
}

void TfrmMORVSet::ShowConnection() {
  // Records the string the mask is made from, so that OnConnectionEdited can put back the
  // passwords the operator did not retype.
  connection_shown_ = model_.Fields().conn_str;
  const QString masked = FromGbk(MaskPasswords(connection_shown_));
  // Text that already matches is left alone, since setting it again would move the cursor and drop
  // the edit's undo history.
  if (edtDBStr_->text() != masked) {
    edtDBStr_->setText(masked);
    edtDBStr_->setCursorPosition(0);
  }
}

void TfrmMORVSet::CenterOnDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->availableGeometry();
  // The fixed size set in the constructor is already in force here. On a 1920 by 1080 area at the
  // origin the centre is (959, 539); taking off 449 / 2 = 224 and 584 / 2 = 292 puts the corner at
  // (735, 247).
  move(desktop.center() - QPoint(width() / 2, height() / 2));
}

void TfrmMORVSet::OnSelectionChanged() {
  if (showing_) return;
  const QList<QListWidgetItem*> selected = lbPipe_->selectedItems();
  // With nothing selected the model is given -1, matching ShowList, which treats a negative
  // selection as none.
  model_.Select(selected.isEmpty() ? -1 : lbPipe_->row(selected.front()));
  ShowFields();
}

void TfrmMORVSet::OnConnectionEdited(const QString& text) {
  // Each keystroke is merged against the string as last shown, not against the result of the
  // previous keystroke, because the mask still in the edit was made from that string.
  model_.Fields().conn_str = RestoreMaskedPasswords(ToGbk(text), connection_shown_);
}

void TfrmMORVSet::OnAdd() {
  model_.Add();
  ShowList();
  ShowFields();
}

void TfrmMORVSet::OnDelete() {
  model_.Delete();
  ShowList();
  ShowFields();
}

void TfrmMORVSet::OnDataLink() {
  // The connection dialog receives the real string, not the masked text. An empty result leaves
  // both the model and the edit as they were.
  const std::optional<std::string> edited = EditOdbcConnection(this, model_.Fields().conn_str);
  if (!edited) return;
  model_.Fields().conn_str = *edited;
  ShowConnection();
}

void TfrmMORVSet::OnOk() {
  const bool saved = model_.Ok();
  // A refused OK may have selected the channel that needs attention.
  ShowList();
  ShowFields();
  // The form closes only when the model reports success; after a refusal it stays open with the
  // refreshed list and fields.
  if (saved) accept();
}

}  // namespace spmorv
