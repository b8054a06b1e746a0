// What the channel dialog's controls hold, apart from any widget toolkit:
// the blank values, showing a record in the controls, writing the controls
// back into a record, and the key filters of the edits.
#ifndef SPMORV_CONFIG_CHANNEL_FIELDS_H_
#define SPMORV_CONFIG_CHANNEL_FIELDS_H_

#include <string>

#include "config/spmorv_item.h"

namespace spmorv {

// Which send-type radio button is checked. kAnnouncementsOnly belongs to
// a hidden button: a record with SendType 2 shows no visible choice.
enum class SendTypeChoice { kMixed, kAnnouncementsOnly, kOthersOnly };

// The controls' contents. Texts are GBK, exactly as the edits hold them.
struct ChannelFields {
  std::string conn_str;     // edtDBStr (the real text, password included)
  std::string pipe_name;    // edtPipeName
  std::string pipe_no;      // edtPipeNO, read-only
  std::string branchcode;   // edtbranchcode
  std::string queue_max;    // edtQueueMax
  std::string fetch_cnt;    // edtFetchCnt
  std::string thread_cnt;   // edtThreadCnt
  std::string fetch_sep;    // edtFetchSep
  std::string product_id;   // edtProductID
  std::string source_num;   // edtSourceNum
  SendTypeChoice send_type = SendTypeChoice::kMixed;
  bool send_mobile = false;   // chkSendMobile
  bool send_unicome = false;  // chkSendUnicome
  bool send_telecom = false;  // chkSendTelecom
  bool long_mobile = false;   // chkSLongM checked (else chkSCommM)
  bool long_unicom = false;   // chkSLongU checked (else chkSCommU)
  bool long_telecom = false;  // chkSLongT checked (else chkSCommT)
  bool use_send = false;      // chkUseSend
  bool use_receive = false;   // chkUseReceive

  bool operator==(const ChannelFields&) const = default;
};

// What the controls show while no entry is selected.
ChannelFields BlankChannelFields();

// The controls showing `record`.
ChannelFields ShowChannel(const TSPMORVItem& record);

// Writes the controls into `record`. Number fields that are not a 32-bit
// integer fall back to SendThreadCnt 1, QueueLength 0, FetchCnt 500,
// FetchSep 3, ProductID 401. PipeNO, ProcessFail, NeedReport and UpSMSSeq
// have no control and stay as they are.
void WriteChannelFields(const ChannelFields& fields, TSPMORVItem* record);

// A new channel numbered `pipe_no`, as the dialog's Add creates it.
TSPMORVItem NewChannelRecord(int32_t pipe_no);

// Key filters: whether a typed character reaches the edit. They act on
// typed characters only; pasted text is not filtered.
// The number edits and edtbranchcode: digits, '.', backspace, Enter.
bool NumberEditAccepts(char32_t typed);
// edtSourceNum: everything except the apostrophe.
bool SourceNumEditAccepts(char32_t typed);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_CHANNEL_FIELDS_H_
