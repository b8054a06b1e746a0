// The channel configuration dialog without its widgets: the working
// records and their list, the selection step, add, delete, OK. A view
// shows Fields() and the entries, writes what the operator changes into
// Fields(), calls the operations, and answers the modal questions through
// ChannelDialogPrompts.
#ifndef SPMORV_CONFIG_CHANNEL_DIALOG_MODEL_H_
#define SPMORV_CONFIG_CHANNEL_DIALOG_MODEL_H_

#include <memory>
#include <string>
#include <vector>

#include "config/channel_fields.h"
#include "config/morv_config.h"
#include "config/spmorv_item.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// The modal boxes the dialog shows, owned by the view. Texts are GBK.
class ChannelDialogPrompts {
 public:
  virtual ~ChannelDialogPrompts() = default;
  // Information icon, buttons Yes and No; true only for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Warning icon, button OK.
  virtual void Warn(const std::string& caption, const std::string& text) = 0;
  // Information icon, button OK.
  virtual void Inform(const std::string& caption, const std::string& text) = 0;
  // The platform's standard error message.
  virtual void ShowError(const std::string& text) = 0;
  // The model moved the selection in the middle of an operation and is
  // about to tell something about the entry now selected: the view shows
  // the list and the fields as they now are, before that box appears.
  virtual void ShowSelection() {}
};

class ChannelDialogModel {
 public:
  // Copies the store's records and selects the first. `context` (may be
  // null) is read when OK is pressed. Nothing is owned but the copies.
  ChannelDialogModel(TSPMORVConfig* store, const THostContext* context,
                     ChannelDialogPrompts* prompts);

  ChannelDialogModel(const ChannelDialogModel&) = delete;
  ChannelDialogModel& operator=(const ChannelDialogModel&) = delete;

  int EntryCount() const { return static_cast<int>(entries_.size()); }
  // The name the entry was made with; it does not follow later renames.
  const std::string& EntryText(int index) const;
  const TSPMORVItem& EntryRecord(int index) const;
  int Selected() const { return selected_; }  // -1: none

  // The controls' contents, for the view to show and to write into.
  ChannelFields& Fields() { return fields_; }
  const ChannelFields& Fields() const { return fields_; }

  // The list's selection changed to `index` (-1: none): the selection step.
  void Select(int index);

  // A new channel with the smallest positive number not in use, selected.
  void Add();

  // Asks, then deletes the selected entry and its record.
  void Delete();

  // Sets UpSMSSeq of the selected entry's record, which no control shows:
  // for a host without the dialog, in place of editing MORV.ini by hand.
  // Nothing when no entry is selected.
  void SetSelectedUpSMSSeq(int32_t seq);

  // True when the dialog may close with the result OK: the list has been
  // handed to the store and saved. False leaves the dialog open: the
  // service runs, a sending channel lacks a carrier, or the save failed
  // (the store's list is then as it was before, like MORV.ini).
  bool Ok();

 private:
  struct Entry {
    std::string text;
    std::unique_ptr<TSPMORVItem> record;
  };

  void SelectionStep();
  void WriteCurrent();
  int32_t SmallestUnusedPipeNO() const;
  bool ServiceRunning() const;
  bool SaveToStore();

  TSPMORVConfig* store_;
  const THostContext* context_;
  ChannelDialogPrompts* prompts_;
  std::vector<Entry> entries_;
  int selected_ = -1;
  TSPMORVItem* current_ = nullptr;  // the record the fields show
  ChannelFields fields_;
};

}  // namespace spmorv

#endif  // SPMORV_CONFIG_CHANNEL_DIALOG_MODEL_H_
