// The channel configuration dialog (form TfrmMORVSet): Qt widgets over
// ChannelDialogModel. Every control carries its control name as its
// object name.
#ifndef SPMORV_UI_CHANNEL_DIALOG_H_
#define SPMORV_UI_CHANNEL_DIALOG_H_

#include <QDialog>
#include <string>
#include <vector>

#include "config/channel_dialog_model.h"
#include "ui/message_boxes.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace spmorv {

class TfrmMORVSet : public QDialog {
 public:
  // Opens on copies of `store`'s records; `context` is read on OK.
  TfrmMORVSet(TSPMORVConfig* store, const THostContext* context, QWidget* parent = nullptr);

  // The connection field's real text (the field itself shows it masked).
  const std::string& ConnectionText() const { return model_.Fields().conn_str; }

 private:
  struct TextField {
    QLineEdit* edit;
    std::string ChannelFields::*field;
  };
  struct FlagField {
    QAbstractButton* button;
    bool ChannelFields::*field;
  };
  // A "普通短信" / "长短信" radio pair; the field is true for long messages.
  struct LongPair {
    QRadioButton* normal;
    QRadioButton* long_messages;
    bool ChannelFields::*field;
  };

  void BuildControls();
  void ConnectControls();
  void ShowList();
  void ShowFields();
  void ShowConnection();
  void CenterOnDesktop();

  void OnSelectionChanged();
  void OnConnectionEdited(const QString& text);
  void OnAdd();
  void OnDelete();
  void OnDataLink();
  void OnOk();

  // Runs a handler; an error it raises is reported and the dialog stays.
  template <typename F>
  void Guarded(F handler);

  QtChannelDialogPrompts prompts_;
  ChannelDialogModel model_;
  bool showing_ = false;          // controls are being filled from the model
  std::string connection_shown_;  // the real text behind the masked field

  QListWidget* lbPipe_ = nullptr;
  QLineEdit* edtDBStr_ = nullptr;
  QLineEdit* edtPipeNO_ = nullptr;
  QButtonGroup* send_type_ = nullptr;
  QRadioButton* rball_ = nullptr;
  QRadioButton* rbnote_ = nullptr;
  QRadioButton* rbother_ = nullptr;
  std::vector<TextField> text_fields_;
  std::vector<FlagField> flag_fields_;
  std::vector<LongPair> long_pairs_;
};

}  // namespace spmorv

#endif  // SPMORV_UI_CHANNEL_DIALOG_H_
