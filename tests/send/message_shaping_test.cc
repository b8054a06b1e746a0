/*
 * Runs the message shaping rules against a host kit built for each set of settings and compares
 * the resulting parts, segment count and advertisement with expected values. Most tests go through
 * PrepareMessage, which takes GBK text and fills a part list and a TSMSInfo; the carrier choice,
 * splitting and advertisement choice are also called directly. Expected values are mostly composed
 * in UTF-16, where one character is one unit, and converted to GBK for the comparison. A virtual
 * clock fixes the date that decides which advertisements have ended, and it must be installed
 * before any shaping is done. Fixed cases come first, then failures, then generated texts and
 * parallel workers.
 */
#include "send/message_shaping.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "common/mobile_mgr.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "send/message_preparation.h"
#include "support/page_prefix.h"
#include "support/shaping_rules.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace spmorv {
namespace {

using test::ScopedClock;
using test::VirtualClock;

// The virtual clock starts on 2026-12-22.
constexpr char kYesterday[] = "2026-12-21";
// An advertisement whose end date is today is still taken; only an earlier date ends it.
constexpr char kToday[] = "2026-12-22";

std::u16string Run(char16_t c, int n) { return std::u16string(static_cast<size_t>(n), c); }

// n Chinese characters, none a break mark.
std::u16string Han(int n) {
  // Ten different characters repeat, so Han(75) is the start of Han(150) and a substr names
  // exactly the characters that a later part must hold. A lost or repeated character at a cut
  // shows up as a mismatch.
  static constexpr char16_t kChars[] = u"短信服务平台测试通道";
  std::u16string s;
  for (int i = 0; i < n; ++i) s += kChars[i % 10];
  return s;
}

// Letters only, so no break mark can move a cut; the alphabet starts again after 26 characters.
std::u16string Ascii(int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += static_cast<char16_t>(u'a' + i % 26);
  return s;
}

// PrepareMessage returns GBK bytes, so the expected parts are converted before they are compared.
std::vector<std::string> ToGbk(const std::vector<std::u16string>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(Utf16ToGbk(p));
  return out;
}

class ShapingTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration: clock_ must stay above scoped_, which
  // receives its address and has to be gone before the clock is.
  ShapingTest() : scoped_(&clock_) {}

  // The host's shaping settings of a case: page numbers when it gives
  // their format.
  static kit::HostOptions ShapingOptions(int32_t split_len, bool exact_cut, const std::u16string& page_format,
                                         const std::vector<kit::Advert>& adverts) {
    kit::HostOptions options;
    options.split_len = split_len;
    options.exact_cut = exact_cut;
    // An empty format switches numbering off, so a case cannot ask for page numbers without saying
    // how they look.
    options.page_numbering = !page_format.empty();
    options.page_number_format = page_format;
    options.adverts = adverts;
    return options;
  }

  VirtualClock clock_;
  ScopedClock scoped_;
};

// ---------------------------------------------------------------------------
// Carrier.

struct CarrierCase {
  // Given as bytes, since a case may hold GBK text or bytes that are no GBK at all.
  const char* mobile;
  uint8_t carrier;
};

// The carrier of each number under the host kit's rules with these lists.
void ExpectCarriers(const char* mobile_prefixes, const char* unicom_prefixes,
                    const char* telecom_prefixes, std::initializer_list<CarrierCase> cases) {
  // The three lists are comma-separated texts. Each call builds its own host, so lists of one call
  // do not reach the next.
  kit::HostOptions options;
  options.mobile_prefixes = mobile_prefixes;
  options.unicom_prefixes = unicom_prefixes;
  options.telecom_prefixes = telecom_prefixes;
  kit::HostKit host(options);
  for (const CarrierCase& c : cases)
    EXPECT_EQ(GetCarrier(host.MessageRules(), c.mobile), c.carrier) << c.mobile;
}

TEST_F(ShapingTest, CarrierFromTheNumbersFirstCharacters) {
  // Prefixes may differ in length: 17001234567 is matched by the four-digit 1700. The comparison
  // begins at the first character and no country code is removed, so +86139... belongs to no
  // carrier, and neither does an empty number.
  ExpectCarriers("134,139", "130", "189,1700",
                 {
                     {"13912345678", kCarrierMobile},
                     {"13012345678", kCarrierUnicom},
                     {"18912345678", kCarrierTelecom},
                     {"17001234567", kCarrierTelecom},
                     {"15012345678", kCarrierOther},
                     {"", kCarrierOther},
                     {"+8613912345678", kCarrierOther},
                     {"\xd2\xbb\xc8\xfd\xbe\xc5", kCarrierOther},  // 一三九
                     {"\x81\xff", kCarrierOther},                  // not GBK
                 });
  // A rules object without lists and a missing rules object both give kCarrierOther instead of
  // failing.
  TMessageRules empty{};  // null prefix fields
  EXPECT_EQ(GetCarrier(&empty, "13912345678"), kCarrierOther);
  EXPECT_EQ(GetCarrier(nullptr, "13912345678"), kCarrierOther);
}

// Lists that hold GBK text: a match counts only where the characters are,
// never inside a pair (說 is D5 66, its second byte an 'f').
TEST_F(ShapingTest, CarrierFromListsHoldingGbkText) {
  // Literals are broken after a hex escape because the escape would otherwise swallow the digits
  // behind it. In the second list 130 is still found after the lone byte 0x81: the next byte,
  // 0x31, cannot be the second byte of a GBK pair, so the two do not join into one character.
  ExpectCarriers("\xd2\xc6\xb6\xaf,139",  // 移动,139
                 "\x81" "130",             // a lone lead byte, then 130
                 "\xd5\x66" "12,189",     // 說12,189
                 {
                     {"13912345678", kCarrierMobile},
                     {"13012345678", kCarrierUnicom},
                     {"18912345678", kCarrierTelecom},
                     {"f1234567", kCarrierOther},            // 'f' only as the second byte of 說
                     {"\xd5\x66" "12345", kCarrierTelecom},  // 說12
                     {"\xb6\xaf" "139", kCarrierOther},      // 动139: 动 stands alone in no list
                 });
}

// ---------------------------------------------------------------------------
// The preparation step over the rules' edge cases.

struct ShapingCase {
  // Defaults describe the commonest case: an ordinary message to a mobile number, split at 70,
  // with no page numbers, advertisements or signature.
  const char* name;
  std::u16string text;
  bool add_advert = false;
  int32_t split_len = 70;
  bool exact_cut = false;
  std::u16string page_format;  // non-empty: page numbering on
  std::vector<kit::Advert> adverts;
  TLongSwitches switches;
  uint8_t carrier = kCarrierMobile;
  int32_t sign_len = 0;
  // Expected.
  std::vector<std::u16string> parts;
  // Counts the segments of a long message, which stays one part. For an ordinary message it
  // remains 1 however many parts there are: 150 characters make three parts and a count of 1.
  int32_t split_count = 1;
  std::u16string ad_content;
  // Set only where AddAdvert must stay true although no advertisement was added, as when the
  // message has no room for one at all. If there was room but nothing fitted, the flag is cleared.
  bool add_advert_after = false;
};

// A number of no known carrier is sent long only when all three switches are on; with the mobile
// switch alone it is split like an ordinary message.
constexpr TLongSwitches kAllLong{true, true, true};
constexpr TLongSwitches kMobileLong{true, false, false};

// Each case names only the fields it sets; GCC 12 warns about the others.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<ShapingCase> ShapingCases() {
  // The first 70 characters hold the mark at 60, so the normal cut gives 60, 70 and 20 characters;
  // the last 90 have no mark and are cut at full length. An exact cut gives 70, 70 and 10.
  const std::u16string comma60 = Han(59) + u"，" + Han(90);  // 150, a mark at 60
  // Page numbers and advertisements count toward the split length. "(1/3)" takes 5 of 70, so 150
  // characters become 65, 65 and 20. With 140 the last part is 5 + 10 long and leaves 55, so the
  // advertisement of 56 is passed over and the one of 55 taken. A long message holds 70 characters
  // in one segment or 67 in each of several: 71 leave 134 - 71 = 63, 134 leave a further segment
  // of 67, and 60 with a signature of 8 leave 2.
  std::vector<ShapingCase> cases = {
      {.name = "cut after the last break mark",
       .text = comma60,
       .parts = {comma60.substr(0, 60), comma60.substr(60, 70), comma60.substr(130)}},
      {.name = "exact cut ignores marks",
       .text = comma60,
       .exact_cut = true,
       .parts = {comma60.substr(0, 70), comma60.substr(70, 70), comma60.substr(140)}},
      {.name = "ascii marks break too",
       .text = Ascii(30) + u"?" + Ascii(29) + u";" + Ascii(20),
       .split_len = 70,
       .parts = {Ascii(30) + u"?" + Ascii(29) + u";", Ascii(20)}},
      {.name = "a mark in first place is not a cut",
       .text = u"," + Ascii(80),
       .parts = {u"," + Ascii(69), Ascii(80).substr(69)}},
      {.name = "a mark in second place is",
       .text = u"a\uFF01" + Ascii(79),
       .parts = {u"a\uFF01", Ascii(70), Ascii(79).substr(70)}},
      {.name = "page numbers take their room",
       .text = Han(150),
       .page_format = u"(m/n)",
       .parts = {u"(1/3)" + Han(65), u"(2/3)" + Han(130).substr(65),
                 u"(3/3)" + Han(150).substr(130)}},
      {.name = "page number letters of either case",
       .text = Ascii(75),
       .page_format = u"\u7b2cM/N",  // 第M/N
       .parts = {u"\u7b2c1/2" + Ascii(66), u"\u7b2c2/2" + Ascii(75).substr(66)}},
      {.name = "a text that fits gets no page number",
       .text = Han(70),
       .page_format = u"(m/n)",
       .parts = {Han(70)}},
      {.name = "no room beside the page number: one part",
       .text = Han(12),
       .split_len = 5,
       .page_format = u"(m/n)",
       .parts = {Han(12)}},
      {.name = "split length zero: one part, no advert",
       .text = Han(150),
       .add_advert = true,
       .split_len = 0,
       .adverts = {{u"ad", ""}},
       .parts = {Han(150)},
       .add_advert_after = true},
      {.name = "split length of a million",
       .text = Han(150),
       .add_advert = true,
       .split_len = 1000000,
       .adverts = {{Han(100), ""}},
       .parts = {Han(150) + Han(100)},
       .ad_content = Han(100)},
      {.name = "advert that fits the last part",
       .text = Han(60),
       .add_advert = true,
       .adverts = {{Run(u'广', 12), ""}, {Run(u'告', 8), ""}},
       .parts = {Han(60) + Run(u'告', 8)},
       .ad_content = Run(u'告', 8)},
      {.name = "advert after page numbers",
       .text = Ascii(140),
       .add_advert = true,
       .page_format = u"(m/n)",
       .adverts = {{Ascii(56), ""}, {Ascii(55), ""}},
       .parts = {u"(1/3)" + Ascii(65), u"(2/3)" + Ascii(130).substr(65),
                 u"(3/3)" + Ascii(140).substr(130) + Ascii(55)},
       .ad_content = Ascii(55)},
      {.name = "no advert fits",
       .text = Han(60),
       .add_advert = true,
       .adverts = {{Han(11), ""}, {u"x", kYesterday}},
       .parts = {Han(60)}},
      {.name = "empty ordinary message",
       .text = u"",
       .add_advert = true,
       .adverts = {{u"ad", ""}},
       .parts = {},
       .add_advert_after = true},
      {.name = "invalid gbk byte is one character",
       .text = Ascii(69) + char16_t(0xDC81) + u"1",
       .exact_cut = true,
       .parts = {Ascii(69) + char16_t(0xDC81), u"1"}},
      {.name = "other carrier is ordinary",
       .text = Han(75),
       .switches = kMobileLong,
       .carrier = kCarrierOther,
       .parts = {Han(70), Han(75).substr(70)}},
      {.name = "all switches on: long for every carrier",
       .text = Han(75),
       .switches = kAllLong,
       .carrier = kCarrierOther,
       .parts = {Han(75)},
       .split_count = 2},
      {.name = "long, 70 characters: no room",
       .text = Han(70),
       .add_advert = true,
       .adverts = {{u"a", ""}},
       .switches = kMobileLong,
       .parts = {Han(70)},
       .add_advert_after = true},
      {.name = "long, 71 characters: room 63",
       .text = Han(71),
       .add_advert = true,
       .adverts = {{Ascii(64), ""}, {Ascii(63), ""}},
       .switches = kMobileLong,
       .parts = {Han(71) + Ascii(63)},
       .split_count = 2,
       .ad_content = Ascii(63)},
      {.name = "long, 134 characters: room 67",
       .text = Han(134),
       .add_advert = true,
       .adverts = {{Run(u'广', 5), ""}},
       .switches = kMobileLong,
       .parts = {Han(134) + Run(u'广', 5)},
       .split_count = 3,
       .ad_content = Run(u'广', 5)},
      {.name = "long with signature 8: room 2",
       .text = Han(60),
       .add_advert = true,
       .adverts = {{u"abc", ""}, {u"ab", ""}},
       .switches = kMobileLong,
       .sign_len = 8,
       .parts = {Han(60) + u"ab"},
       .ad_content = u"ab"},
      {.name = "long, nothing fits",
       .text = Han(60),
       .add_advert = true,
       .adverts = {{u"abc", ""}},
       .switches = kMobileLong,
       .sign_len = 8,
       .parts = {Han(60)}},
      {.name = "empty long message",
       .text = u"",
       .switches = kMobileLong,
       .parts = {u""}},
  };

  // Ten parts or more: the numbers are wider than "(m/n)", and the room
  // shrinks so that no part grows past the split length.
  ShapingCase wide{.name = "two-digit page numbers stay within the split length",
                   .text = Ascii(200),
                   .split_len = 20,
                   .page_format = u"(m/n)"};
  // With "(m/n)" at 5 characters the room is 15 and 200 characters need 14 parts. Numbers such as
  // "(10/14)" take 7, so the room falls to 13 and the parts rise to 16. All parts share that room:
  // the first nine are only 19 long, and the last holds the 5 characters left after 15 * 13 = 195.
  for (int k = 0; k < 16; ++k) {
    const std::string prefix = "(" + std::to_string(k + 1) + "/16)";
    wide.parts.push_back(std::u16string(prefix.begin(), prefix.end()) +
                         Ascii(200).substr(static_cast<size_t>(k) * 13, 13));
  }
  cases.push_back(wide);
  return cases;
}
#pragma GCC diagnostic pop

TEST_F(ShapingTest, PreparesMessagesByTheRules) {
  for (const ShapingCase& c : ShapingCases()) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps its settings and screen lines apart from those of the case
    // before.
    kit::HostKit host(ShapingOptions(c.split_len, c.exact_cut, c.page_format, c.adverts));

    TSMSInfo info;
    info.AddAdvert = c.add_advert;
    // The leftover entry proves that the list is replaced, not appended to; the empty ordinary
    // message must even leave it empty.
    std::vector<std::string> parts{"stale"};
    const int32_t split_count = PrepareMessage(host.MessageRules(), host.Log(), c.switches,
                                               c.sign_len, Utf16ToGbk(c.text), c.carrier, &info,
                                               &parts);
    EXPECT_EQ(parts, ToGbk(c.parts));
    EXPECT_EQ(split_count, c.split_count);
    EXPECT_EQ(info.AdContent, Utf16ToGbk(c.ad_content));
    // AddAdvert doubles as a result: after the call it is true if an advertisement was added, and
    // otherwise only in the cases that say so.
    EXPECT_EQ(info.AddAdvert, c.add_advert_after || !c.ad_content.empty());
    // None of these edge cases counts as an error, so nothing may be reported on the screen.
    EXPECT_TRUE(host.DrainScreen().empty());
  }
}

TEST_F(ShapingTest, NoPartSplitsASurrogatePair) {
  // All other fields are zero, so neither page numbers nor break marks influence the cuts below.
  TMessageRules rules{};
  rules.ExactCut = 1;
  std::vector<std::string> parts;

  // Four units would end between the halves of the pair, so the cut moves back to 3. The pair and
  // the d follow as one part, and the pair, which GBK cannot express, becomes a single question
  // mark.
  rules.SplitLen = 4;
  SplitMessage(&rules, &parts, u"abc\U0001F600d", nullptr);
  EXPECT_EQ(parts, (std::vector<std::string>{"abc", "?d"}));

  // Here the pair goes out whole, two units in a room of one; moving the cut back would leave an
  // empty part and no progress.
  rules.SplitLen = 1;  // the pair alone is wider than the room
  SplitMessage(&rules, &parts, u"\U0001F600a", nullptr);
  EXPECT_EQ(parts, (std::vector<std::string>{"?", "a"}));

  // Without rules the text is not split at all.
  SplitMessage(nullptr, &parts, u"abc", nullptr);
  EXPECT_EQ(parts, (std::vector<std::string>{"abc"}));
}

// ---------------------------------------------------------------------------
// Characters of the user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0),
// where firms keep the rare characters of customers' names: each is one
// character of two bytes, which no part, page number, advertisement or
// long-message count takes apart.

const std::string kAaa1 = "\xaa\xa1";  // U+E000
// Eight bytes. The third character, A1 40, has a second byte in the ASCII range, which shaping
// must not take for a character of its own.
const std::string kUserDefined = kAaa1 + "\xf8\xa1\xa1\x40\xfe\xfe";  // four characters
// "尊敬的王<AA A1>先生：" and 62 more characters: 70 in all.
const std::string kCustomerGreeting =
    "\xd7\xf0\xbe\xb4\xb5\xc4\xcd\xf5" + kAaa1 + "\xcf\xc8\xc9\xfa\xa3\xba";
// Each of these characters takes two bytes, so byte offsets in the cases below are twice the
// character count: substr(122) skips 61 characters.
std::string GbkHan(int n) { return Utf16ToGbk(Han(n)); }
const std::string kComma = "\xa3\xac";  // ，

// Each case names only the fields it sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST_F(ShapingTest, UserDefinedCharactersAreOneCharacterEach) {
  // The greeting is 8 characters long, so 62 more fill a part exactly. With 52 more the room is
  // 10: twelve characters are too long, the user-defined one plus nine fits, and the later
  // advertisement of 8 is not reached. In the page number case the room is 65, that is 4
  // user-defined characters and 61 others, and the remaining 10 go to the second part. As a long
  // message, 68 characters leave room for 2.
  const struct {
    const char* name;
    std::string text;
    bool exact_cut = false;
    std::u16string page_format;
    std::vector<kit::Advert> adverts;
    TLongSwitches switches;
    std::vector<std::string> parts;
    int32_t split_count = 1;
    std::string ad_content;
  } cases[] = {
      {.name = "the customer's greeting: 70 characters, one part",
       .text = kCustomerGreeting + GbkHan(62),
       .parts = {kCustomerGreeting + GbkHan(62)}},
      {.name = "exact cut between user-defined characters",
       .text = GbkHan(68) + kUserDefined,
       .exact_cut = true,
       .parts = {GbkHan(68) + kUserDefined.substr(0, 4), kUserDefined.substr(4)}},
      {.name = "cut at the mark after a user-defined character",
       .text = GbkHan(66) + kAaa1 + kComma + kUserDefined + GbkHan(10),
       .parts = {GbkHan(66) + kAaa1 + kComma, kUserDefined + GbkHan(10)}},
      {.name = "page numbers count characters, not bytes",
       .text = kUserDefined + GbkHan(71),
       .page_format = u"(m/n)",
       .parts = {"(1/2)" + kUserDefined + GbkHan(61), "(2/2)" + GbkHan(71).substr(122)}},
      {.name = "the advertisement room after a user-defined character",
       .text = kCustomerGreeting + GbkHan(52),
       .adverts = {{Han(12), ""}, {u"\uE000" + Han(9), ""}, {Han(8), ""}},
       .parts = {kCustomerGreeting + GbkHan(52) + kAaa1 + GbkHan(9)},
       .ad_content = kAaa1 + GbkHan(9)},
      {.name = "a long message of 70 characters is one segment",
       .text = kCustomerGreeting + GbkHan(62),
       .switches = kMobileLong,
       .parts = {kCustomerGreeting + GbkHan(62)}},
      {.name = "a long message's advertisement room",
       .text = kCustomerGreeting + GbkHan(60),
       .adverts = {{u"\uE4C6\uE234\uE000", ""}, {u"\uE4C6\uE000", ""}},
       .switches = kMobileLong,
       .parts = {kCustomerGreeting + GbkHan(60) + "\xa1\x40" + kAaa1},
       .ad_content = "\xa1\x40" + kAaa1},
      {.name = "a long message of 71 characters is two segments",
       .text = kCustomerGreeting + GbkHan(63),
       .switches = kMobileLong,
       .parts = {kCustomerGreeting + GbkHan(63)},
       .split_count = 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::HostKit host(ShapingOptions(70, c.exact_cut, c.page_format, c.adverts));

    TSMSInfo info;
    // A case asks for an advertisement simply by listing one.
    info.AddAdvert = !c.adverts.empty();
    std::vector<std::string> parts;
    const int32_t split_count = PrepareMessage(host.MessageRules(), host.Log(), c.switches, 0,
                                               c.text, kCarrierMobile, &info, &parts);
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(split_count, c.split_count);
    EXPECT_EQ(info.AdContent, c.ad_content);
  }
}
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// Advertisements.

TEST_F(ShapingTest, PicksTheFirstAdvertThatFitsAndHasNotEnded) {
  // Dates are compared as text with 2026-12-22. "2026-1-1" has '-' where today's date has '2',
  // sorts before it and counts as ended; "2026/01/01" sorts after it because '/' follows '-', and
  // is taken. An advertisement as long as the room fits, and the list order decides between
  // several that fit.
  const struct {
    const char* name;
    std::vector<kit::Advert> adverts;
    int64_t room;
    std::u16string expected;
  } cases[] = {
      {"yesterday's is skipped", {{u"old", kYesterday}, {u"new", kToday}}, 10, u"new"},
      {"no end date", {{u"\u5e7f\u544a", ""}}, 2, u"\u5e7f\u544a"},
      {"too long is skipped", {{u"abcd", ""}, {u"xyz", ""}}, 3, u"xyz"},
      {"index order wins", {{u"one", ""}, {u"two", ""}}, 3, u"one"},
      {"other forms compare as text", {{u"b", "2026-1-1"}, {u"a", "2026/01/01"}}, 5, u"a"},
      {"no room", {{u"a", ""}}, 0, u""},
      {"none left", {{u"a", kYesterday}}, 5, u""},
      {"empty list", {}, 5, u""},
  };
  for (const auto& c : cases) {
    kit::HostOptions options;
    options.adverts = c.adverts;
    kit::HostKit host(options);
    EXPECT_EQ(PickAdvert(host.MessageRules()->Adverts, c.room), c.expected) << c.name;
  }
}

// A host collection built by hand: items with null fields, and null items.
struct HandCollection {
  // Placed first, so the address of the collection is also the address of its header, through
  // which the function table is reached.
  THostHeader header;
  std::vector<TAdvertItem*> items;
};

int32_t SPMORV_CDECL HandCount(void* c) {
  // Null items are counted too, so whoever walks the list has to expect them.
  return static_cast<int32_t>(static_cast<HandCollection*>(c)->items.size());
}
void* SPMORV_CDECL HandItem(void* c, int32_t i) {
  // The index is not checked; it must lie between 0 and HandCount - 1.
  return static_cast<HandCollection*>(c)->items[static_cast<size_t>(i)];
}

TEST_F(ShapingTest, AdvertListWithNullFields) {
  THostFunctions fns{};
  // Size says how much of the function table the host provides; what lies beyond it counts as
  // absent.
  fns.Size = sizeof fns;
  fns.CollectionCount = HandCount;
  fns.CollectionItem = HandItem;
  // Its text is null as well, but the end date in the past rules it out before that matters. The
  // next item has a null end date, which means it never ends.
  TAdvertItem ended{{&fns}, nullptr, 0, nullptr, "2000-01-01"};
  TAdvertItem real{{&fns}, nullptr, 1, u"\u5e7f\u544a", nullptr};
  TAdvertItem blank{{&fns}, nullptr, 2, nullptr, nullptr};

  // The ended item and the null item must both be passed over without stopping the search.
  HandCollection list{{&fns}, {&ended, nullptr, &real}};
  EXPECT_EQ(PickAdvert(&list, 5), u"\u5e7f\u544a");

  // A null text is the empty text: it fits and is taken.
  list.items = {&blank, &real};
  // Had the blank item been skipped, the text of the second item would come back, so the empty
  // result shows that it was chosen.
  EXPECT_EQ(PickAdvert(&list, 5), u"");

  // A host without the item function has no adverts.
  fns.Size = offsetof(THostFunctions, CollectionItem);
  list.items = {&real};
  EXPECT_EQ(PickAdvert(&list, 5), u"");
  EXPECT_EQ(PickAdvert(nullptr, 5), u"");
}

// ---------------------------------------------------------------------------
// Failures while appending the advertisement.

// The clock raises on the next reading of the date, as any step of the
// advertisement lookup might.
class FailingDateClock : public VirtualClock {
 public:
  // The flag is cleared before the throw, so exactly one reading fails and the time stamp of the
  // error's own log line can still be read.
  LocalDateTime Now() override {
    if (fail_next_) {
      fail_next_ = false;
      throw std::runtime_error("date unavailable");
    }
    return VirtualClock::Now();
  }
  // Call it directly before the step under test: the very next reading of the clock fails, whoever
  // makes it.
  void FailNextDate() { fail_next_ = true; }

 private:
  bool fail_next_ = false;
};

class AdvertFailureTest : public ::testing::Test {
 protected:
  // The clock is installed by the initializer, before the body builds the host and opens its log
  // file.
  AdvertFailureTest() : scoped_(&clock_) {
    kit::HostOptions options;
    options.log_dir = dir_.path();
    options.adverts = {{u"ad", ""}};
    host_ = std::make_unique<kit::HostKit>(options);
    host_->OpenLogFile();
    info_.AddAdvert = true;
  }

  // Joins whatever files the directory holds, so the tests need not know the log file's name.
  std::string LogFileText() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      all += test::ReadFileOrEmpty(e.path().string());
    return all;
  }

  // Declared first and so destroyed last: the host that writes the log goes before its directory
  // does.
  test::TempDir dir_;
  FailingDateClock clock_;
  ScopedClock scoped_;
  std::unique_ptr<kit::HostKit> host_;
  TSMSInfo info_;
  std::vector<std::string> parts_;
};

TEST_F(AdvertFailureTest, LongMessageIsLoggedPausedAndSentWithoutAdvert) {
  const std::string text = Utf16ToGbk(Han(71));
  // From here the first date reading is the one in the advertisement lookup, so the failure
  // strikes there.
  clock_.FailNextDate();
  const int32_t split_count = PrepareMessage(host_->MessageRules(), host_->Log(), kMobileLong, 0,
                                             text, kCarrierMobile, &info_, &parts_);
  EXPECT_EQ(parts_, std::vector<std::string>{text});
  // 71 characters need two segments of 67 even without an advertisement, so the count must be
  // right after the failure too.
  EXPECT_EQ(split_count, 2);
  EXPECT_TRUE(info_.AddAdvert);
  EXPECT_EQ(info_.AdContent, "");
  // The pause is slept on the virtual clock, so the test does not really wait two seconds.
  EXPECT_EQ(clock_.TotalSleptMs(), 2000);

  // "长短信后补广告词出错: date unavailable." and "长短信后补广告词出错：date unavailable"
  const std::string error =
      "\xb3\xa4\xb6\xcc\xd0\xc5\xba\xf3\xb2\xb9\xb9\xe3\xb8\xe6\xb4\xca\xb3\xf6\xb4\xed: "
      "date unavailable.";
  const std::string detail =
      "\xb3\xa4\xb6\xcc\xd0\xc5\xba\xf3\xb2\xb9\xb9\xe3\xb8\xe6\xb4\xca\xb3\xf6\xb4\xed\xa3\xba"
      "date unavailable";
  const auto screen = host_->DrainScreen();
  // Only the short error line goes to the screen; the detail line is looked for in the log file
  // alone. The assertion also guards the index below.
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].color, 255);
  EXPECT_EQ(screen[0].content, "[2026-12-22 09:30:00] " + error);
  const std::string file = LogFileText();
  EXPECT_NE(file.find(error + "\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find(detail + "\r\n"), std::string::npos) << file;
}

TEST_F(AdvertFailureTest, OrdinaryMessageFailsWholeAndLeavesNothingHalfDone) {
  clock_.FailNextDate();
  // Unlike the long message, an ordinary one passes the exception on to its caller, with no pause.
  EXPECT_THROW(PrepareMessage(host_->MessageRules(), host_->Log(), TLongSwitches{}, 0,
                              Utf16ToGbk(Han(150)), kCarrierMobile, &info_, &parts_),
               std::runtime_error);
  // The 150 characters had made parts of 70, 70 and 10; none of them may remain, or a caller could
  // send a message the call reported as failed.
  EXPECT_TRUE(parts_.empty());
  EXPECT_TRUE(info_.AddAdvert);
  EXPECT_EQ(info_.AdContent, "");
  EXPECT_EQ(clock_.TotalSleptMs(), 0);
}

// ---------------------------------------------------------------------------
// Properties over generated messages and rules.

// A GBK text from ASCII, break marks, Chinese and private-use characters
// and stray bytes.
std::string RandomGbkText(std::mt19937& rng) {
  // A stray 0x81 can join the piece after it: before "a" it forms a valid pair, before "7" it
  // stays alone. The number of characters is therefore not the number of pieces.
  static const char* const kPieces[] = {
      "a", "Z", "7", " ", ",", "?", ";",
      "\xa3\xac",  // ，
      "\xa1\xa3",  // 。
      "\xb6\xcc",  // 短
      "\xd0\xc5",  // 信
      "\x81", "\xff", "\x80",
      "\xaa\xa1", "\xfe\xfe", "\xa1\x40", "\xa2\xe3",  // private use
  };
  // From 0 to 400 pieces, so empty texts occur as well.
  const size_t count = rng() % 401;
  std::string text;
  for (size_t i = 0; i < count; ++i) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

test::ShapingRules RandomRules(std::mt19937& rng) {
  // -1 and 0 switch splitting off, and 1 to 3 leave no room beside most page numbers.
  static const int32_t kLengths[] = {-1, 0, 1, 2, 3, 7, 10, 20, 67, 70, 140, 1000000};
  // The last format has neither an m nor an n, so each part gets the same prefix.
  static const char16_t* const kFormats[] = {u"", u"(m/n)", u"M/N ", u"\u7b2cm\u9875", u"#"};
  test::ShapingRules r;
  r.split_len = kLengths[rng() % std::size(kLengths)];
  r.exact_cut = rng() % 2 == 0;
  r.page_format = kFormats[rng() % std::size(kFormats)];
  r.page_numbering = !r.page_format.empty();
  // Up to two advertisements of 0 to 11 characters, about one in four already ended. The braces
  // make the two random draws run from left to right, which keeps the sequence the same for every
  // compiler.
  for (int i = static_cast<int>(rng() % 3); i > 0; --i)
    r.adverts.push_back({Han(static_cast<int>(rng() % 12)), rng() % 4 ? "" : kYesterday});
  return r;
}


// A string shorter than the prefix compares unequal and is left as it was; an empty prefix
// succeeds.
bool StripPrefix(std::string* s, std::string_view prefix) {
  if (s->compare(0, prefix.size(), prefix) != 0) return false;
  s->erase(0, prefix.size());
  return true;
}

bool StripSuffix(std::string* s, std::string_view suffix) {
  // The length is tested first because the subtraction is unsigned and would wrap around for a
  // suffix longer than the string.
  if (s->size() < suffix.size() || s->compare(s->size() - suffix.size(), suffix.size(), suffix))
    return false;
  s->resize(s->size() - suffix.size());
  return true;
}

TEST_F(ShapingTest, PartsJoinBackToTheOriginalWithinTheSplitLength) {
  // The fixed seed makes a failing round repeat; its number is in the trace.
  std::mt19937 rng(20261222);
  // Also shaped into one list kept from round to round, as a worker keeps
  // its own: what the last message left must not show.
  std::vector<std::string> kept;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomGbkText(rng);
    const test::ShapingRules r = RandomRules(rng);
    kit::HostKit host(r.Options());
    const bool is_long = rng() % 4 == 0;
    TSMSInfo info;
    info.AddAdvert = rng() % 2 == 0;
    // Kept aside because PrepareMessage changes the flag, and the second call has to start from
    // the same input.
    const bool add_advert = info.AddAdvert;
    std::vector<std::string> parts;
    PrepareMessage(host.MessageRules(), host.Log(), is_long ? kAllLong : TLongSwitches{}, 0, text,
                   kCarrierMobile, &info, &parts);
    TSMSInfo kept_info;
    kept_info.AddAdvert = add_advert;
    PrepareMessage(host.MessageRules(), host.Log(), is_long ? kAllLong : TLongSwitches{}, 0, text,
                   kCarrierMobile, &kept_info, &kept);
    ASSERT_EQ(kept, parts) << "round " << round;
    SCOPED_TRACE(testing::Message() << "round " << round << " split " << r.split_len << " long "
                                    << is_long << " parts " << parts.size());
    // An empty text yields no part only when it is ordinary and splitting is on. A long message,
    // or a split length of zero or less, yields one empty part.
    ASSERT_EQ(parts.empty(), text.empty() && !is_long && r.split_len > 0);

    const std::u16string wide = GbkToUtf16(text);
    // A single part may be longer than the split length if splitting is off or the page number
    // leaves no room, so the limit is checked only for several parts or a text that fits as it
    // stands.
    const bool fits = static_cast<int64_t>(wide.size()) <= r.split_len;
    std::string joined;
    std::u16string joined_wide;
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string part = parts[k];
      const int64_t length = static_cast<int64_t>(GbkToUtf16(part).size());
      if (!is_long && (parts.size() > 1 || fits)) {
        EXPECT_LE(length, r.split_len) << k;
      }
      // Numbers start at 1 and appear only when there are several parts. They are taken off first,
      // so that what remains is text and, at the end, the advertisement.
      if (parts.size() > 1 && !r.page_format.empty()) {
        const std::u16string prefix = test::ExpectedPagePrefix(r.page_format, k + 1, parts.size());
        ASSERT_TRUE(StripPrefix(&part, Utf16ToGbk(prefix))) << k;
      }
      // The advertisement stands at the end of the last part alone; an empty one removes nothing.
      if (k + 1 == parts.size()) {
        ASSERT_TRUE(StripSuffix(&part, info.AdContent));
      }
      joined += part;
      // Bytes alone would not reveal a character cut in half: B6 and CC still join to the right
      // bytes, but decoded apart they are two invalid characters instead of one.
      joined_wide += GbkToUtf16(part);  // no part ends inside a character
    }
    ASSERT_EQ(joined, text);
    ASSERT_EQ(joined_wide, wide);
  }
}

TEST_F(ShapingTest, WorkersShapeAtOnceOverTheSameRules) {
  kit::HostOptions options;
  // A short split length makes many texts run through splitting, page numbers and the
  // advertisement together.
  options.split_len = 20;
  options.page_numbering = true;
  options.page_number_format = u"(m/n)";
  options.adverts = {{u"\u5e7f\u544a", ""}};
  kit::HostKit host(options);

  std::mt19937 rng(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(RandomGbkText(rng));
  // Reads only what the threads share, the texts and the host, and writes to the list it is given;
  // the info and parts are new for each text.
  auto shape_all = [&](std::vector<std::vector<std::string>>* out) {
    for (const std::string& text : texts) {
      TSMSInfo info;
      info.AddAdvert = true;
      std::vector<std::string> parts;
      PrepareMessage(host.MessageRules(), host.Log(), TLongSwitches{}, 0, text,
                     GetCarrier(host.MessageRules(), "13912345678"), &info, &parts);
      out->push_back(parts);
    }
  };
  std::vector<std::vector<std::string>> expected;
  // A run on this thread alone sets the expected result before any worker starts.
  shape_all(&expected);

  // Sized before the threads start, so the pointers handed to them stay valid.
  std::vector<std::vector<std::vector<std::string>>> results(4);
  std::vector<std::thread> workers;
  for (auto& r : results) workers.emplace_back(shape_all, &r);
  // All workers have to be finished before their lists are read.
  for (auto& w : workers) w.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace spmorv
