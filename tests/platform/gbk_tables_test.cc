// The table-driven GBK conversions against iconv itself, over every GBK
// sequence of one and two bytes and every UTF-16 code unit.
#include "platform/gbk_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_encoding.h"
#include "platform/text_encoding_iconv.h"

namespace spmorv {
namespace {

class TablesMatchIconvTest : public ::testing::Test {
 protected:
  static void ExpectSameFromGbk(const std::string& gbk) {
    ASSERT_EQ(GbkToUtf16(gbk), GbkToUtf16ByIconv(gbk)) << Hex(gbk);
  }
  static void ExpectSameToGbk(const std::u16string& text) {
    ASSERT_EQ(Utf16ToGbk(text), Utf16ToGbkByIconv(text)) << Hex(text);
  }
  template <typename S>
  static std::string Hex(const S& s) {
    std::string out;
    char buf[8];
    for (auto c : s) {
      std::snprintf(buf, sizeof buf, "%X ", static_cast<unsigned>(c) & (sizeof c == 1 ? 0xFF : 0xFFFF));
      out += buf;
    }
    return out;
  }
};

// Every table is there, so the comparisons below test the tables.
TEST_F(TablesMatchIconvTest, TablesAreFilled) {
  GbkTables& tables = GbkTables::Get();
  ASSERT_TRUE(tables.usable());
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    if (tables.KindOf(byte) == GbkTables::ByteKind::kLead) {
      EXPECT_NE(tables.CharactersAfter(byte), nullptr) << b;
    }
  }
  for (unsigned unit = 0x80; unit < 0x10000; unit += 0x100) {
    if (unit < 0xD800 || unit > 0xDFFF) {
      EXPECT_NE(tables.GbkOfBlock(static_cast<char16_t>(unit)), nullptr) << unit;
    }
  }
}

TEST_F(TablesMatchIconvTest, EveryOneAndTwoByteSequence) {
  for (int a = 0; a < 256; ++a) {
    ExpectSameFromGbk(std::string(1, static_cast<char>(a)));
    // Before ASCII, before a lead byte and at the end: a lone lead byte.
    ExpectSameFromGbk(std::string{static_cast<char>(a), 'x'});
    ExpectSameFromGbk(std::string{'x', static_cast<char>(a)});
    for (int b = 0; b < 256; ++b) {
      ExpectSameFromGbk(std::string{static_cast<char>(a), static_cast<char>(b)});
      ExpectSameFromGbk(std::string{static_cast<char>(a), static_cast<char>(b), '\x81'});
    }
    if (HasFailure()) return;
  }
}

TEST_F(TablesMatchIconvTest, EveryCodeUnit) {
  std::u16string plane;
  for (int u = 0; u < 0x10000; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    ExpectSameToGbk(std::u16string(1, c));
    ExpectSameToGbk(std::u16string{u'a', c, u'\u77ed'});
    if (HasFailure()) return;
    plane.push_back(c);
  }
  // All of them in one text, forwards and backwards: one converter run.
  ExpectSameToGbk(plane);
  ExpectSameToGbk(std::u16string(plane.rbegin(), plane.rend()));
}

TEST_F(TablesMatchIconvTest, SurrogatePairsAndEscapedBytes) {
  const char16_t highs[] = {0xD800, 0xD83D, 0xDBFF};
  const char16_t lows[] = {0xDC00, 0xDC7F, 0xDC80, 0xDCFF, 0xDD00, 0xDFFF};
  for (char16_t h : highs) {
    for (char16_t l : lows) {
      ExpectSameToGbk(std::u16string{h, l});
      ExpectSameToGbk(std::u16string{u'\u4fe1', h, l, l, h});
    }
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const char16_t h = static_cast<char16_t>(0xD800 + rng() % 0x400);
    const char16_t l = static_cast<char16_t>(0xDC00 + rng() % 0x400);
    ExpectSameToGbk(std::u16string{u'x', h, l, u'\u77ed'});
  }
}

TEST_F(TablesMatchIconvTest, RandomTexts) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string gbk(rng() % 24, '\0');
    // Mostly bytes of two-byte characters, so valid and broken pairs mix.
    for (char& c : gbk) c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 0x81 + rng() % 126);
    ExpectSameFromGbk(gbk);
    const std::u16string wide = GbkToUtf16ByIconv(gbk);
    ExpectSameToGbk(wide);
    std::u16string mixed(rng() % 16, u'\0');
    for (char16_t& c : mixed) c = static_cast<char16_t>(rng() % 3 == 0 ? rng() % 0x10000 : 0x4E00 + rng() % 0x5200);
    ExpectSameToGbk(mixed);
  }
}

// Tables are filled at their first use, by whichever thread needs them
// first: threads that start on empty tables at once all get iconv's
// results (each test runs in a process of its own, so these are empty).
TEST_F(TablesMatchIconvTest, ThreadsFillingTheTablesAtOnceAgree) {
  std::string gbk;
  for (int lead = 0x81; lead < 0xFF; ++lead) {
    for (int trail = 0x40; trail < 0xFF; trail += 7) {
      gbk.push_back(static_cast<char>(lead));
      gbk.push_back(static_cast<char>(trail));
    }
  }
  std::u16string plane;
  for (int u = 0x80; u < 0x10000; u += 3) plane.push_back(static_cast<char16_t>(u));
  const std::u16string wide = GbkToUtf16ByIconv(gbk);
  const std::string narrow = Utf16ToGbkByIconv(plane);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      if (GbkToUtf16(gbk) != wide) ++mismatches;
      if (Utf16ToGbk(plane) != narrow) ++mismatches;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace spmorv
