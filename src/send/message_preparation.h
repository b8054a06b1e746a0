// The send worker's preparation of one message for submission: ordinary or
// long, the GBK parts, and the split count the gateway rows carry.
#ifndef SPMORV_SEND_MESSAGE_PREPARATION_H_
#define SPMORV_SEND_MESSAGE_PREPARATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sms_info.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// The channel's long-message switch of each carrier (UseLong bits 0..2).
struct TLongSwitches {
  bool LongMobile = false;
  bool LongUnicom = false;
  bool LongTelecom = false;
};

// True when a message for `carrier` goes out as one long message: always
// when all three switches are on (carrier 3 included), else by the switch
// of its own carrier.
bool IsLongMessage(const TLongSwitches& switches, uint8_t carrier);

// Pause after a failure to append the advertisement to a long message.
constexpr int64_t kAdvertFailurePauseMs = 2000;

// Shapes the GBK message `text` for `carrier`: replaces *parts with its GBK
// parts and returns the split count (1 for an ordinary message, the number
// of segments of a long one). The caller has cleared `info` and set its
// AddAdvert; the advertisement appended is left in info->AdContent.
//
// A long message whose advertisement cannot be appended is logged to `log`,
// waits kAdvertFailurePauseMs and goes out as it was. Any other failure is
// raised, with *parts empty.
int32_t PrepareMessage(const TMessageRules* rules, TLogMgr* log, const TLongSwitches& switches,
                       int32_t sign_len, std::string_view text, uint8_t carrier, TSMSInfo* info,
                       std::vector<std::string>* parts);

}  // namespace spmorv

#endif  // SPMORV_SEND_MESSAGE_PREPARATION_H_
