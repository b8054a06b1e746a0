// The channel record (TSPMORVItem) and the channel list (TSPMORV).
#ifndef SPMORV_CONFIG_SPMORV_ITEM_H_
#define SPMORV_CONFIG_SPMORV_ITEM_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spmorv {

// One channel of the gateway. Fields carry the names of their INI keys. A
// new record has every number 0, every flag false and every text empty.
class TSPMORVItem {
 public:
  TSPMORVItem() = default;
  TSPMORVItem(const TSPMORVItem& other) { Assign(other); }
  TSPMORVItem& operator=(const TSPMORVItem& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  // Copies every field.
  void Assign(const TSPMORVItem& other);

  int32_t PipeNO = 0;
  std::string PipeName;
  std::string ConnStr;  // plain text in memory; scrambled only in the file
  bool UseSend = false;
  bool UseReceive = false;
  bool ProcessFail = false;  // carried through unchanged
  int32_t SendThreadCnt = 0;
  uint8_t UseLong = 0;  // bit 1 mobile, 2 unicom, 4 telecom: long messages
  bool SendMobile = false;
  bool SendUnicome = false;
  bool SendTelecom = false;
  int32_t QueueLength = 0;
  int32_t FetchCnt = 0;
  int32_t FetchSep = 0;
  int32_t ProductID = 0;
  std::string SourceNum;
  bool NeedReport = false;  // carried through unchanged
  // Last uplink handled by the channel's receive worker, which stores it
  // while other threads read the record: hence atomic.
  std::atomic<int32_t> UpSMSSeq{0};
  int32_t SendType = 0;  // 1 mixed, 2 announcements only, 3 others only
  std::string branchcode;
};

// The owned list of channel records, in file order. Records never move in
// memory while they are in the list: workers keep pointers to them.
class TSPMORV {
 public:
  // Appends a new default record and returns it.
  TSPMORVItem* Add();
  TSPMORVItem* Items(int index) const;  // 0-based; null outside the list
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TSPMORVItem>> items_;
};

}  // namespace spmorv

#endif  // SPMORV_CONFIG_SPMORV_ITEM_H_
