#include "send/message_shaping.h"

#include "common/host_calls.h"
#include "common/mobile_mgr.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

// The fields of the host's rules that splitting reads; all empty for null.
struct SplitRules {
  int64_t split_len = 0;
  bool exact_cut = false;
  bool page_numbering = false;
  std::u16string_view page_format;
  void* adverts = nullptr;
};

SplitRules ReadSplitRules(const TMessageRules* rules) {
  SplitRules out;
  if (rules == nullptr) return out;
  out.split_len = rules->SplitLen;
  out.exact_cut = rules->ExactCut != 0;
  out.page_numbering = rules->PageNumbering != 0;
  if (rules->PageNumberFormat != nullptr) out.page_format = rules->PageNumberFormat;
  out.adverts = rules->Adverts;
  return out;
}

int64_t LengthOf(std::u16string_view text) { return static_cast<int64_t>(text.size()); }

bool IsBreakMark(char16_t c) {
  switch (c) {
    case u',': case u'?': case u'!': case u':': case u';':
    case u'\uFF0C': case u'\u3002': case u'\uFF1F': case u'\uFF01': case u'\uFF1A': case u'\uFF1B':
      return true;
    default:
      return false;
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A cut after `cut` units of `rest` that would separate the halves of a
// surrogate pair moves before the pair, or after it when the pair is all
// the part would hold.
size_t KeepPairWhole(std::u16string_view rest, size_t cut) {
  if (cut == 0 || cut >= rest.size()) return cut;
  if (!IsHighSurrogate(rest[cut - 1]) || !IsLowSurrogate(rest[cut])) return cut;
  return cut > 1 ? cut - 1 : cut + 1;
}

// Lengths of the parts that `text` is cut into, `room` (> 0) units each at
// most; the last one is the rest. An empty text has no part.
std::vector<size_t> CutLengths(std::u16string_view text, int64_t room, bool exact_cut) {
  std::vector<size_t> lengths;
  std::u16string_view rest = text;
  while (LengthOf(rest) > room) {
    const size_t candidate = static_cast<size_t>(room);
    size_t cut = candidate;
    if (!exact_cut) {
      // The first character never ends a part: a mark there would leave
      // a part of one character.
      for (size_t i = candidate - 1; i >= 1; --i) {
        if (IsBreakMark(rest[i])) {
          cut = i + 1;
          break;
        }
      }
    }
    cut = KeepPairWhole(rest, cut);
    lengths.push_back(cut);
    rest.remove_prefix(cut);
  }
  if (!rest.empty()) lengths.push_back(rest.size());
  return lengths;
}

std::u16string Decimal(size_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The format with every m/M replaced by the part's number and every n/N by
// the number of parts.
std::u16string PagePrefix(std::u16string_view format, size_t number, size_t count) {
  const std::u16string part_number = Decimal(number);
  const std::u16string part_count = Decimal(count);
  std::u16string prefix;
  for (char16_t c : format) {
    if (c == u'm' || c == u'M') {
      prefix += part_number;
    } else if (c == u'n' || c == u'N') {
      prefix += part_count;
    } else {
      prefix += c;
    }
  }
  return prefix;
}

// Room for text in each part when every part carries a page number. The
// pattern's own length is reserved first; with ten parts or more the numbers
// are wider than their placeholders, so the reserve grows to the widest
// prefix (the last part's) until the cut needs no more digits. Fills
// *lengths for the room returned when that room is positive.
int64_t RoomBesidePageNumbers(std::u16string_view text, const SplitRules& rules,
                              std::vector<size_t>* lengths) {
  int64_t reserved = LengthOf(rules.page_format);
  for (;;) {
    const int64_t room = rules.split_len - reserved;
    if (room <= 0) return room;
    *lengths = CutLengths(text, room, rules.exact_cut);
    const size_t count = lengths->size();
    const int64_t widest = LengthOf(PagePrefix(rules.page_format, count, count));
    if (widest <= reserved) return room;
    reserved = widest;  // more digits every round, so this ends quickly
  }
}

// Room for an advertisement after `length` characters of a long message and
// its signature.
int64_t RoomInLastSegment(int64_t length, int64_t sign_len) {
  if (length <= kLongSingleSegment - sign_len) return kLongSingleSegment - length - sign_len;
  return kLongSegment - length % kLongSegment - sign_len;
}

// `list` holds `head` somewhere (head is 4 units at most: a plain scan is
// cheaper than a general search).
template <typename Char>
bool Holds(std::basic_string_view<Char> list, std::basic_string_view<Char> head) {
  if (head.size() > list.size()) return false;
  const size_t last = list.size() - head.size();
  for (size_t i = 0; i <= last; ++i) {
    size_t k = 0;
    while (k < head.size() && list[i + k] == head[k]) ++k;
    if (k == head.size()) return true;
  }
  return false;
}

// The carrier whose prefix list holds the number's first three characters,
// else its first four; the lists are in carrier order.
template <typename Char>
uint8_t CarrierByPrefix(std::basic_string_view<Char> number,
                        const std::basic_string_view<Char> (&prefixes)[3]) {
  for (size_t width : {3, 4}) {
    const std::basic_string_view<Char> head = number.substr(0, width);
    for (uint8_t carrier = kCarrierMobile; carrier <= kCarrierTelecom; ++carrier) {
      if (Holds(prefixes[carrier], head)) return carrier;
    }
  }
  return kCarrierOther;
}

// No byte of `text` can be the second byte of a GBK pair.
bool IsBelowTrailBytes(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x40) return false;
  return true;
}

}  // namespace

uint8_t GetCarrier(const TMessageRules* rules, std::string_view mobile) {
  if (rules == nullptr || mobile.empty()) return kCarrierOther;
  const std::string_view prefixes[] = {host::TextOf(rules->MobilePrefixes),
                                       host::TextOf(rules->UnicomPrefixes),
                                       host::TextOf(rules->TelecomPrefixes)};
  // A byte below 0x40 is one character in GBK, never part of a pair, and
  // the same code in UTF-16: a head of such bytes (the usual digits) is
  // found in the GBK lists exactly where it is in their UTF-16.
  if (IsBelowTrailBytes(mobile.substr(0, 4))) return CarrierByPrefix(mobile, prefixes);
  // Other ASCII is the same in GBK and UTF-16 where the lists are ASCII too.
  if (IsAscii(mobile) && IsAscii(prefixes[0]) && IsAscii(prefixes[1]) && IsAscii(prefixes[2]))
    return CarrierByPrefix(mobile, prefixes);
  const std::u16string number = GbkToUtf16(mobile);
  const std::u16string wide[] = {GbkToUtf16(prefixes[0]), GbkToUtf16(prefixes[1]),
                                 GbkToUtf16(prefixes[2])};
  const std::u16string_view wide_prefixes[] = {wide[0], wide[1], wide[2]};
  return CarrierByPrefix(std::u16string_view(number), wide_prefixes);
}

namespace {

// SplitMessage's work; the parts are written into the strings *parts
// already holds, so that a worker splitting message after message reuses
// their room.
void SplitInto(const TMessageRules* rules_record, std::vector<std::string>* parts,
               std::u16string_view text, TSMSInfo* info) {
  const SplitRules rules = ReadSplitRules(rules_record);
  const bool numbered = rules.page_numbering && !rules.page_format.empty() &&
                        LengthOf(text) > rules.split_len;
  int64_t room = rules.split_len;
  std::vector<size_t> lengths;
  if (numbered) {
    room = RoomBesidePageNumbers(text, rules, &lengths);
  } else if (room > 0) {
    lengths = CutLengths(text, room, rules.exact_cut);
  }
  if (room <= 0) {
    parts->resize(1);
    Utf16ToGbkInto(text, &(*parts)[0]);
    return;
  }
  if (lengths.empty()) {
    parts->clear();
    return;
  }

  const bool wants_advert = info != nullptr && info->AddAdvert;
  std::u16string advert;
  if (wants_advert) advert = PickAdvert(rules.adverts, room - static_cast<int64_t>(lengths.back()));

  parts->resize(lengths.size());
  const bool prefixed = numbered && lengths.size() > 1;
  size_t start = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    const std::u16string_view piece = text.substr(start, lengths[k]);
    start += lengths[k];
    const bool with_advert = k + 1 == lengths.size() && !advert.empty();
    if (!prefixed && !with_advert) {
      Utf16ToGbkInto(piece, &(*parts)[k]);  // the piece alone
      continue;
    }
    std::u16string part;
    if (prefixed) part = PagePrefix(rules.page_format, k + 1, lengths.size());
    part.append(piece);
    if (with_advert) part += advert;
    Utf16ToGbkInto(part, &(*parts)[k]);
  }
  std::string advert_gbk = Utf16ToGbk(advert);

  // Only once every part is there: no advertisement is recorded that no
  // part carries.
  if (wants_advert) {
    info->AdContent = std::move(advert_gbk);
    if (advert.empty()) info->AddAdvert = false;
  }
}

}  // namespace

void SplitMessage(const TMessageRules* rules_record, std::vector<std::string>* parts,
                  std::u16string_view text, TSMSInfo* info) {
  try {
    SplitInto(rules_record, parts, text, info);
  } catch (...) {
    parts->clear();  // never half a list
    throw;
  }
}

int32_t CountSegments(std::u16string_view text) {
  const int64_t length = LengthOf(text);
  if (length <= kLongSingleSegment) return 1;
  return static_cast<int32_t>((length + kLongSegment - 1) / kLongSegment);
}

std::u16string AppendAdvert(const TMessageRules* rules, std::u16string_view text, TSMSInfo* info,
                            int32_t sign_len) {
  std::u16string result(text);
  const int64_t room = RoomInLastSegment(LengthOf(text), sign_len);
  if (room <= 0 || info == nullptr || !info->AddAdvert) return result;

  const std::u16string advert = PickAdvert(rules != nullptr ? rules->Adverts : nullptr, room);
  std::string advert_gbk = Utf16ToGbk(advert);
  result += advert;
  info->AdContent = std::move(advert_gbk);
  if (advert.empty()) info->AddAdvert = false;
  return result;
}

std::u16string PickAdvert(void* adverts, int64_t room) {
  if (room <= 0) return {};
  const int32_t count = host::CollectionCount(adverts);
  if (count <= 0) return {};
  const std::string today = FormatDateIso(Clock().Now());
  for (int32_t i = 0; i < count; ++i) {
    const auto* item = static_cast<const TAdvertItem*>(host::CollectionItem(adverts, i));
    if (item == nullptr) continue;
    const std::u16string_view text =
        item->AdText != nullptr ? std::u16string_view(item->AdText) : std::u16string_view();
    if (LengthOf(text) > room) continue;
    const std::string_view end_date = host::TextOf(item->AdEndDate);
    if (end_date.empty() || end_date >= today) return std::u16string(text);
  }
  return {};
}

}  // namespace spmorv
