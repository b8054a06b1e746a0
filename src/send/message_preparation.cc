/*
 * Decodes the GBK text once to UTF-16, then either has SplitMessage cut it into parts or sends it
 * whole as one part with a segment count.
 */
#include "send/message_preparation.h"

#include <exception>

#include "common/mobile_mgr.h"
#include "common/service_log.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "send/message_shaping.h"

namespace spmorv {

bool IsLongMessage(const TLongSwitches& switches, uint8_t carrier) {
  if (switches.LongMobile && switches.LongUnicom && switches.LongTelecom) return true;
  switch (carrier) {
    case kCarrierMobile: return switches.LongMobile;
    case kCarrierUnicom: return switches.LongUnicom;
    case kCarrierTelecom: return switches.LongTelecom;
    default: return false;
  }
}

int32_t PrepareMessage(const TMessageRules* rules, TLogMgr* log, const TLongSwitches& switches,
                       int32_t sign_len, std::string_view text, uint8_t carrier, TSMSInfo* info,
                       std::vector<std::string>* parts) {
  // The parts' strings stay for the next message (SplitMessage fills them
  // again); a failure before that leaves none.
  std::u16string wide;
  try {
    wide = GbkToUtf16(text);
  } catch (...) {
    // The strings still belong to the previous message, so they must not survive a failed decode.
    parts->clear();
    throw;
  }
  if (!IsLongMessage(switches, carrier)) {
    SplitMessage(rules, parts, wide, info);
    return 1;
  }
  parts->clear();

  std::u16string long_text;
  try {
    long_text = AppendAdvert(rules, wide, info, sign_len);
  } catch (const std::exception& e) {
    LogError(log, Gbk(u8"长短信后补广告词出错: ") + e.what() + ".");
    LogDetail(log, Gbk(u8"长短信后补广告词出错：") + e.what());
    Clock().SleepMs(kAdvertFailurePauseMs);
    // The failed AppendAdvert left `info` untouched, so no advertisement is recorded that the text
    // lacks.
    long_text = wide;
  }
  parts->push_back(Utf16ToGbk(long_text));
  // Counted with the advertisement included, in UTF-16 units, not GBK bytes: 70 units give 1, 71
  // give 2, 135 give 3.
  return CountSegments(long_text);
}

}  // namespace spmorv
