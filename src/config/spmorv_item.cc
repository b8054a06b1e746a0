/*
 * Copies channel records and hands out pointers into a list that holds each record by unique_ptr,
 * so growth moves the pointers and not the records.
 */
#include "config/spmorv_item.h"

namespace spmorv {

// Copy construction and assignment both come here, so a new field must be added here too. UpSMSSeq
// goes through load and store because an atomic cannot be copied.
void TSPMORVItem::Assign(const TSPMORVItem& o) {
  PipeNO = o.PipeNO;
  PipeName = o.PipeName;
  ConnStr = o.ConnStr;
  UseSend = o.UseSend;
  UseReceive = o.UseReceive;
  ProcessFail = o.ProcessFail;
  SendThreadCnt = o.SendThreadCnt;
  UseLong = o.UseLong;
  SendMobile = o.SendMobile;
  SendUnicome = o.SendUnicome;
  SendTelecom = o.SendTelecom;
  QueueLength = o.QueueLength;
  FetchCnt = o.FetchCnt;
  FetchSep = o.FetchSep;
  ProductID = o.ProductID;
  SourceNum = o.SourceNum;
  NeedReport = o.NeedReport;
  UpSMSSeq.store(o.UpSMSSeq.load());
  SendType = o.SendType;
  branchcode = o.branchcode;
}

TSPMORVItem* TSPMORV::Add() {
  items_.push_back(std::make_unique<TSPMORVItem>());
  return items_.back().get();
}

TSPMORVItem* TSPMORV::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

}  // namespace spmorv
