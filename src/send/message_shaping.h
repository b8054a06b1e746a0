// The host's message rules (TMessageRules) applied to one message: the
// recipient's carrier, the parts of an ordinary message, the segments of a
// long message, and the advertisement that fits after the text.
//
// Lengths are UTF-16 code units: the caller converts the GBK message once
// (GbkToUtf16), and every part comes back as GBK. An invalid GBK byte is one
// unit of its own, and no part ends between the halves of a surrogate pair.
//
// Every operation is a pure function of its arguments, the host's rules and
// today's date (Clock()): nothing is kept between calls, so any number of
// send workers may shape messages at once over the same rules. A null rules
// record reads as all fields empty or zero.
#ifndef SPMORV_SEND_MESSAGE_SHAPING_H_
#define SPMORV_SEND_MESSAGE_SHAPING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sms_info.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// Characters of a long message that fit one segment, and of each segment
// once it needs more than one.
constexpr int64_t kLongSingleSegment = 70;
constexpr int64_t kLongSegment = 67;

// The carrier (kCarrierMobile .. kCarrierOther) of a GBK mobile number: the
// first carrier whose prefix text contains the number's first three
// characters, else its first four; an empty number gives kCarrierOther.
uint8_t GetCarrier(const TMessageRules* rules, std::string_view mobile);

// Replaces *parts with the GBK parts of an ordinary message: cut at SplitLen
// (after the last break mark when ExactCut is off), each part prefixed with
// its page number when PageNumbering applies, and an advertisement on the
// last part when info->AddAdvert asks for one. A SplitLen that leaves no
// room gives the whole text as one part; an empty text otherwise gives none.
void SplitMessage(const TMessageRules* rules, std::vector<std::string>* parts,
                  std::u16string_view text, TSMSInfo* info);

// Segments of a long message: 1 up to 70 characters, else one per 67.
int32_t CountSegments(std::u16string_view text);

// `text` of a long message with an advertisement appended when
// info->AddAdvert asks for one and the room left in the last segment, after
// `sign_len` characters of signature, allows it. Records the advertisement
// in `info`; `info` stays untouched when this raises.
std::u16string AppendAdvert(const TMessageRules* rules, std::u16string_view text, TSMSInfo* info,
                            int32_t sign_len);

// The first advertisement of the host's collection, in index order, that is
// at most `room` characters long and whose end date (yyyy-mm-dd, compared as
// text) is empty or not before today; empty when none qualifies.
std::u16string PickAdvert(void* adverts, int64_t room);

}  // namespace spmorv

#endif  // SPMORV_SEND_MESSAGE_SHAPING_H_
