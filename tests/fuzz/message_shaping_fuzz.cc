// Message shaping over arbitrary rules and texts. Ordinary messages: the
// parts, without their page numbers and the advertisement, give back the
// text byte for byte; no part is empty; with room for text no part of a
// valid GBK message is longer than SplitLen characters; an advertisement
// is recorded exactly when one was appended. Long messages: one part, the
// text followed by the advertisement, and its segment count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "send/message_preparation.h"
#include "send/message_shaping.h"
#include "support/page_prefix.h"
#include "support/shaping_rules.h"

using spmorv::GbkToUtf16;
using spmorv::IsEscapedGbkByte;
using spmorv::TSMSInfo;
using spmorv::Utf16ToGbk;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;
using spmorv::test::ExpectedPagePrefix;

namespace {

// Host texts are NUL-terminated, so they hold no NUL.
std::u16string ShortText(FuzzedDataProvider& in, std::size_t max) {
  // The limit counts GBK bytes before decoding, so 24 bytes of two-byte characters give at most 12
  // characters.
  std::string s = in.ConsumeRandomLengthString(max);
  std::erase(s, '\0');
  return GbkToUtf16(s);
}

// Looks for the units that stand for bytes the decoder could not read. The length check depends on
// this: a stray byte beside other text may pair up differently when a part is decoded again, so
// the character counts need not agree.
bool IsValidGbk(std::u16string_view text) {
  for (char16_t c : text)
    if (IsEscapedGbkByte(c)) return false;
  // An empty text passes, as the loop finds nothing to refuse.
  return true;
}

// compare() cuts the count to what s holds, so a part shorter than the prefix compares unequal and
// does not throw.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The size test has to come first: with s shorter than p the subtraction would wrap and compare()
// would throw. An empty p matches, which is how a message without an advertisement gets through
// the check on its last part.
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Undoes the shaping part by part: takes off the expected page number, then the recorded
// advertisement, and joins what is left to compare it with the text.
void CheckOrdinary(const spmorv::kit::HostOptions& o, const std::string& text_gbk, bool wants_advert,
                   const std::vector<std::string>& parts, const TSMSInfo& info) {
  const std::u16string text = GbkToUtf16(text_gbk);
  // The reference is the text after a trip through UTF-16 and back, not the raw input.
  const std::string whole = Utf16ToGbk(text);
  // This test comes before the one for an empty text because the two expect different results:
  // with SplitLen 0 an empty text is one empty part, with SplitLen 10 it is no part at all.
  if (o.split_len <= 0) {
    Check(parts.size() == 1 && parts[0] == whole, "no room for text must give the whole text as one part");
    return;
  }
  if (text.empty()) {
    Check(parts.empty(), "an empty ordinary message must give no part");
    return;
  }
  Check(!parts.empty(), "a text gave no part", Escaped(text_gbk));
  // Numbering needs a text strictly longer than SplitLen: with SplitLen 10, a text of 10
  // characters carries no number and one of 11 may.
  const bool numbered = o.page_numbering && !o.page_number_format.empty() &&
                        static_cast<int64_t>(text.size()) > o.split_len;
  // A single part equal to the text has nothing appended, so the advertisement and length checks
  // below are left out for it.
  const bool one_whole = parts.size() == 1 && parts[0] == whole;

  std::string joined;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string part = parts[k];
    Check(!part.empty(), "an empty part");
    if (numbered && parts.size() > 1) {
      const std::string prefix = Utf16ToGbk(ExpectedPagePrefix(o.page_number_format, k + 1, parts.size()));
      Check(StartsWith(part, prefix), "a part lacks its page number",
            "SplitLen " + std::to_string(o.split_len) + ", format " + Escaped(Utf16ToGbk(o.page_number_format)) +
                ", part " + std::to_string(k + 1) + " of " + std::to_string(parts.size()) + ": " + Escaped(part));
      part.erase(0, prefix.size());
    }
    // The page number is already off here, so the last part is down to its text and the
    // advertisement. With an empty AdContent both the test and the erase do nothing.
    if (k + 1 == parts.size() && !one_whole) {
      Check(EndsWith(part, info.AdContent), "the last part does not end with the advertisement recorded");
      part.erase(part.size() - info.AdContent.size());
    }
    joined += part;
    // Measures parts[k] and not the stripped copy: the page number and the advertisement count
    // towards SplitLen too.
    if (IsValidGbk(text) && !one_whole)
      Check(static_cast<int64_t>(GbkToUtf16(parts[k]).size()) <= o.split_len, "a part is longer than SplitLen",
            Escaped(parts[k]));
  }
  Check(joined == whole, "the parts do not give back the text", Escaped(whole) + " -> " + Escaped(joined));
  // AddAdvert goes in as the wish and comes back as the result, so after shaping it has to agree
  // with whether AdContent holds text.
  if (wants_advert && !one_whole)
    Check(info.AddAdvert == !info.AdContent.empty(), "the advertisement flag disagrees with the advertisement");
}

}  // namespace

// The order of the Consume calls fixes how input bytes map to settings. Moving or adding one gives
// saved corpus inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  spmorv::test::ShapingRules rules;
  // The values -2 to 0 reach the branch with no room for text.
  rules.split_len = in.ConsumeIntegralInRange<int32_t>(-2, 80);
  rules.exact_cut = in.ConsumeBool();
  rules.page_numbering = in.ConsumeBool();
  rules.page_format = ShortText(in, 8);
  const int adverts = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < adverts; ++i) {
    static const char* const kEnds[] = {"", "2000-01-01", "2999-12-31", "junk"};
    // The upper bound 3 has to follow the length of kEnds, as nothing else limits the index.
    rules.adverts.push_back({ShortText(in, 24), kEnds[in.ConsumeIntegralInRange(0, 3)]});
  }
  const spmorv::kit::HostOptions o = rules.Options();
  const bool wants_advert = in.ConsumeBool();
  spmorv::TLongSwitches switches;
  switches.LongMobile = in.ConsumeBool();
  switches.LongUnicom = in.ConsumeBool();
  switches.LongTelecom = in.ConsumeBool();
  const int32_t sign_len = in.ConsumeIntegralInRange<int32_t>(-5, 80);
  const auto carrier = static_cast<uint8_t>(in.ConsumeIntegralInRange(0, 3));
  // Taken last because it uses up the input. Unlike the rule texts it may hold NUL bytes.
  const std::string text = in.ConsumeRemainingBytesAsString();

  spmorv::kit::HostKit host(o);
  TSMSInfo info;
  info.AddAdvert = wants_advert;
  std::vector<std::string> parts;
  const int32_t split_count = spmorv::PrepareMessage(host.MessageRules(), host.Log(), switches, sign_len,
                                                     text, carrier, &info, &parts);
  // The expected shape is chosen from the switches and the carrier, not from the parts, so a
  // message shaped the wrong way fails.
  if (spmorv::IsLongMessage(switches, carrier)) {
    Check(parts.size() == 1, "a long message must be one part");
    Check(parts[0] == Utf16ToGbk(GbkToUtf16(text)) + info.AdContent,
          "a long message is not its text followed by the advertisement", Escaped(parts[0]));
    // Text and advertisement are decoded apart and then joined, so a stray last byte of the text
    // cannot pair with the first byte of the advertisement.
    Check(split_count == spmorv::CountSegments(GbkToUtf16(text) + GbkToUtf16(info.AdContent)),
          "a wrong segment count");
    Check(split_count >= 1, "a segment count below one");
  } else {
    // The count stays 1 even when the message was cut into several parts; parts.size() tells how
    // many there are.
    Check(split_count == 1, "an ordinary message with a split count other than 1");
    CheckOrdinary(o, text, wants_advert, parts, info);
  }
  return 0;
}
