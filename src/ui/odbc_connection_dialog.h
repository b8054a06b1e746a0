// Our ODBC connection dialog: driver or data source, server, database,
// user, password and the remaining attributes, with a trial connection.
#ifndef SPMORV_UI_ODBC_CONNECTION_DIALOG_H_
#define SPMORV_UI_ODBC_CONNECTION_DIALOG_H_

#include <QDialog>
#include <optional>
#include <string>

#include "config/odbc_connection_fields.h"

class QComboBox;
class QLineEdit;

namespace spmorv {

class OdbcConnectionDialog : public QDialog {
 public:
  // Starts from `connection` (GBK; may be empty).
  OdbcConnectionDialog(const std::string& connection, QWidget* parent);

  // The connection string the controls describe, password included.
  std::string ConnectionString() const;

  // A trial login gives up after this long.
  static constexpr int kLoginTimeoutSeconds = 5;

 private:
  void OnTest();

  QComboBox* cbDriver_ = nullptr;
  QComboBox* cbDataSource_ = nullptr;
  QLineEdit* edtServer_ = nullptr;
  QLineEdit* edtDatabase_ = nullptr;
  QLineEdit* edtUser_ = nullptr;
  QLineEdit* edtPassword_ = nullptr;
  QLineEdit* edtOptions_ = nullptr;  // the attributes without a field of their own
  std::string options_real_;         // edtOptions_ shows it with passwords masked
};

// Shows the dialog modally, owned by `owner`. The new connection string
// when the operator confirms, nothing when they cancel.
std::optional<std::string> EditOdbcConnection(QWidget* owner, const std::string& connection);

}  // namespace spmorv

#endif  // SPMORV_UI_ODBC_CONNECTION_DIALOG_H_
