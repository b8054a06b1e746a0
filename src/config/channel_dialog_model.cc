/*
 * Edits the channel list on private copies of the store's records and hands the whole list back
 * only on OK. selected_ is the entry chosen in the list, current_ the record that the fields are
 * written into. Selecting an entry first writes the fields into current_, then loads them from the
 * new record. Ok() writes the fields once more, checks the records and replaces the store's list,
 * with a way back if saving fails.
 */
#include "config/channel_dialog_model.h"

#include <exception>
#include <set>

#include "platform/text_encoding.h"

namespace spmorv {

ChannelDialogModel::ChannelDialogModel(TSPMORVConfig* store, const THostContext* context,
                                       ChannelDialogPrompts* prompts)
    : store_(store), context_(context), prompts_(prompts) {
  const TSPMORV& list = store_->List();
  for (int i = 0; i < list.Count(); ++i) {
    auto copy = std::make_unique<TSPMORVItem>(*list.Items(i));
    // A braced list is evaluated from left to right, so the name is copied before the record's
    // pointer is moved away.
    entries_.push_back({copy->PipeName, std::move(copy)});
  }
  selected_ = entries_.empty() ? -1 : 0;
  SelectionStep();
}

const std::string& ChannelDialogModel::EntryText(int index) const {
  return entries_.at(static_cast<std::size_t>(index)).text;
}

const TSPMORVItem& ChannelDialogModel::EntryRecord(int index) const {
  return *entries_.at(static_cast<std::size_t>(index)).record;
}

void ChannelDialogModel::Select(int index) {
  selected_ = index >= 0 && index < EntryCount() ? index : -1;
  SelectionStep();
}

void ChannelDialogModel::SelectionStep() {
  if (selected_ < 0) {
    fields_ = BlankChannelFields();
    return;
  }
  // Must come before current_ changes; otherwise the old entry's field values would land in the
  // newly selected record.
  WriteCurrent();
  // Stays valid when entries_ grows: the vector then moves the unique_ptrs, not the records they
  // own.
  current_ = entries_[static_cast<std::size_t>(selected_)].record.get();
  fields_ = ShowChannel(*current_);
}

void ChannelDialogModel::WriteCurrent() {
  if (current_ != nullptr) WriteChannelFields(fields_, current_);
}

// Looks at the working records, so the number of a deleted channel becomes free at once. With 1, 2
// and 4 in use the result is 3; duplicates, zero and negative numbers do not disturb the search.
int32_t ChannelDialogModel::SmallestUnusedPipeNO() const {
  std::set<int32_t> used;
  for (const Entry& e : entries_) used.insert(e.record->PipeNO);
  int32_t n = 1;
  while (used.count(n) != 0) ++n;
  return n;
}

void ChannelDialogModel::Add() {
  auto record = std::make_unique<TSPMORVItem>(NewChannelRecord(SmallestUnusedPipeNO()));
  entries_.push_back({record->PipeName, std::move(record)});
  selected_ = EntryCount() - 1;
  SelectionStep();
}

void ChannelDialogModel::Delete() {
  if (selected_ < 0) return;
  const int p = selected_;
  // A reference into the record, valid only until the erase below; the question copies the name
  // before that.
  const std::string& name = entries_[static_cast<std::size_t>(p)].record->PipeName;
  if (!prompts_->AskYesNo(Gbk(u8"确定要删除通道[") + name + Gbk(u8"]吗？"))) return;
  // The fields belonged to the deleted record: they are not written anywhere.
  current_ = nullptr;
  entries_.erase(entries_.begin() + p);
  if (p > 0) {
    selected_ = p - 1;
  } else {
    selected_ = EntryCount() >= 2 ? 0 : -1;
  }
  SelectionStep();
}

void ChannelDialogModel::SetSelectedUpSMSSeq(int32_t seq) {
  // WriteChannelFields leaves UpSMSSeq alone, so writing the fields later does not undo this
  // value.
  if (selected_ >= 0) entries_[static_cast<std::size_t>(selected_)].record->UpSMSSeq.store(seq);
}

bool ChannelDialogModel::ServiceRunning() const {
  return context_ != nullptr && context_->ServiceRunning != 0;
}

bool ChannelDialogModel::Ok() {
  if (ServiceRunning()) {
    prompts_->Warn(Gbk(u8"警告"), Gbk(u8"请在停止服务后再修改通道配置！"));
    return false;
  }
  // The latest edits exist only in the fields until now; without this step the check and the save
  // would miss them.
  WriteCurrent();
  for (int i = 0; i < EntryCount(); ++i) {
    const TSPMORVItem& r = *entries_[static_cast<std::size_t>(i)].record;
    if (r.UseSend && !r.SendMobile && !r.SendUnicome && !r.SendTelecom) {
      Select(i);
      prompts_->ShowSelection();
      prompts_->Inform(Gbk(u8"提示"), Gbk(u8"请先选择要发送的手机号码类型再启用发送短信功能！"));
      return false;
    }
  }
  return SaveToStore();
}

// Replaces the store's list and saves it. A save that fails puts the old
// list back, so memory and MORV.ini still agree and the running library
// never uses channels that were not stored; the working records stay for
// another try.
bool ChannelDialogModel::SaveToStore() {
  TSPMORV& list = store_->List();
  std::vector<TSPMORVItem> previous;
  previous.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) previous.push_back(*list.Items(i));

  auto refill = [&list](auto&& records) {
    list.Clear();
    for (const auto& r : records) list.Add()->Assign(r);
  };
  // Both lists are copied before the store's list is touched, so an exception while copying leaves
  // it unchanged.
  std::vector<TSPMORVItem> edited;
  edited.reserve(entries_.size());
  for (const Entry& e : entries_) edited.push_back(*e.record);
  try {
    refill(edited);
    store_->Save();
    return true;
  } catch (const std::exception& e) {
    refill(previous);
    prompts_->ShowError(e.what());
  } catch (...) {
    refill(previous);
    prompts_->ShowError("Unable to save " + store_->IniPath());
  }
  return false;
}

}  // namespace spmorv
