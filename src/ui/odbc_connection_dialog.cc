/*
 * Lets the operator edit an ODBC connection string as separate fields and try it before
 * confirming. The constructor parses the string into the controls, and ConnectionString does the
 * reverse from whatever the controls hold at that moment, for the trial as well as for the final
 * result. Attributes without a control share one text field that shows their passwords masked,
 * with options_real_ keeping the unmasked text. EditOdbcConnection wraps construction, modal run
 * and reading the result.
 */
#include "ui/odbc_connection_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_font.h"
#include "ui/odbc_probe.h"
#include "ui/qt_text.h"

namespace spmorv {
namespace {

// A combo box of `names` after an empty entry, with `current` selected
// (added when the driver manager does not know it, so it is kept).
QComboBox* NameList(QWidget* parent, const char* name, const std::vector<std::string>& names,
                    const std::string& current) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItem(QString());
  for (const std::string& n : names) combo->addItem(FromGbk(n));
  // An empty `current` matches the empty entry at index 0. With three known names the items are 0
  // to 3; an unknown name gives -1, is appended as item 4 and selected by count() - 1. The match
  // is case-sensitive.
  int index = combo->findText(FromGbk(current));
  if (index < 0) {
    combo->addItem(FromGbk(current));
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
  return combo;
}

QLineEdit* Edit(QWidget* parent, const char* name, const std::string& text) {
  auto* edit = new QLineEdit(FromGbk(text), parent);
  edit->setObjectName(name);
  return edit;
}

}  // namespace

OdbcConnectionDialog::OdbcConnectionDialog(const std::string& connection, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Caption(u8"数据库连接"));
  setFont(DialogFont());
  const OdbcConnectionFields f = ParseOdbcConnectionString(connection);
  // Holds nothing but the leftover attributes, so building a string from it gives the text of the
  // options field without repeating the fields above.
  OdbcConnectionFields rest;
  rest.others = f.others;

  cbDriver_ = NameList(this, "cbDriver", OdbcDriverNames(), f.driver);
  cbDataSource_ = NameList(this, "cbDataSource", OdbcDataSourceNames(), f.data_source);
  edtServer_ = Edit(this, "edtServer", f.server);
  edtDatabase_ = Edit(this, "edtDatabase", f.database);
  edtUser_ = Edit(this, "edtUser", f.user);
  edtPassword_ = Edit(this, "edtPassword", f.password);
  edtPassword_->setEchoMode(QLineEdit::Password);
  // A repeated password lands among the other attributes: hide it there too.
  options_real_ = BuildOdbcConnectionString(rest);
  edtOptions_ = Edit(this, "edtOptions", MaskPasswords(options_real_));

  auto* form = new QFormLayout;
  form->addRow(Caption(u8"驱动程序"), cbDriver_);
  form->addRow(Caption(u8"数据源"), cbDataSource_);
  form->addRow(Caption(u8"服务器"), edtServer_);
  form->addRow(Caption(u8"数据库"), edtDatabase_);
  form->addRow(Caption(u8"用户名"), edtUser_);
  form->addRow(Caption(u8"密码"), edtPassword_);
  form->addRow(Caption(u8"其他参数"), edtOptions_);

  auto* buttons = new QDialogButtonBox(this);
  // ActionRole triggers neither accepted nor rejected, so a test leaves the dialog open and needs
  // its own connection below.
  QPushButton* test = buttons->addButton(Caption(u8"测试连接"), QDialogButtonBox::ActionRole);
  test->setObjectName("btnTest");
  QPushButton* ok = buttons->addButton(Caption(u8"确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  QPushButton* cancel = buttons->addButton(Caption(u8"取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnCancel");
  for (QPushButton* b : {test, ok, cancel}) b->setAutoDefault(false);
  connect(test, &QPushButton::clicked, this, [this] { OnTest(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(420, sizeHint().height());
}

std::string OdbcConnectionDialog::ConnectionString() const {
  OdbcConnectionFields f;
  f.driver = ToGbk(cbDriver_->currentText());
  f.data_source = ToGbk(cbDataSource_->currentText());
  f.server = ToGbk(edtServer_->text());
  f.database = ToGbk(edtDatabase_->text());
  f.user = ToGbk(edtUser_->text());
  f.password = ToGbk(edtPassword_->text());
  // Masks are swapped back for the real passwords before parsing; parsed first, the mask itself
  // would end up as the password.
  f.others = ParseOdbcAttributes(RestoreMaskedPasswords(ToGbk(edtOptions_->text()), options_real_));
  return BuildOdbcConnectionString(f);
}

void OdbcConnectionDialog::OnTest() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Runs on the UI thread, so the dialog does not respond until the login succeeds, fails or times
  // out. The wait cursor is taken back before the result box opens, which then has the normal
  // pointer.
  const OdbcTrialResult result = TryOdbcConnection(ConnectionString(), kLoginTimeoutSeconds);
  QApplication::restoreOverrideCursor();
  QMessageBox box(result.connected ? QMessageBox::Information : QMessageBox::Warning,
                  Caption(u8"测试连接"),
                  result.connected ? Caption(u8"测试连接成功。")
                                   : Caption(u8"测试连接失败：") + "\n" + FromGbk(result.message),
                  QMessageBox::Ok, this);
  box.setFont(DialogFont());
  box.exec();
}

std::optional<std::string> EditOdbcConnection(QWidget* owner, const std::string& connection) {
  OdbcConnectionDialog dialog(connection, owner);
  // exec() merely hides the dialog, so its controls can still be read afterwards.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ConnectionString();
}

}  // namespace spmorv
