// GBK is Windows code page 936 on every build. This file is built into the
// Linux tests and into the Windows test host, which converts through
// MultiByteToWideChar / WideCharToMultiByte under Wine: both must give the
// answers written here, down to a digest of every single byte, every pair
// and every code unit in every conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace spmorv {
namespace {

std::string Bytes(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// FNV-1a over everything the conversions give, with a separator after each
// answer so that answers of other lengths cannot collide by shifting.
class Digest {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char b : bytes) Byte(b);
    Byte(0xA5);
  }
  void Add(std::u16string_view units) {
    for (char16_t c : units) {
      Byte(static_cast<unsigned char>(c & 0xFF));
      Byte(static_cast<unsigned char>(c >> 8));
    }
    Byte(0xA5);
  }
  void Add(bool ok, std::size_t offset) { Add(std::string(ok ? "ok" : "no") + std::to_string(offset)); }
  std::string Hex() const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value_));
    return buf;
  }

 private:
  void Byte(unsigned char b) { value_ = (value_ ^ b) * 0x100000001B3ull; }
  uint64_t value_ = 0xCBF29CE484222325ull;
};

// Every single byte and every pair of a lead byte (81-FE) and a byte of
// 40-FE, in that order.
template <typename Fn>
void ForEveryByteAndPair(Fn fn) {
  for (unsigned b = 0; b < 0x100; ++b) fn(std::string(1, static_cast<char>(b)));
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      fn(std::string{static_cast<char>(lead), static_cast<char>(trail)});
}

// Code units 0000-FFFF, surrogates included.
template <typename Fn>
void ForEveryCodeUnit(Fn fn) {
  for (unsigned u = 0; u < 0x10000; ++u) fn(static_cast<char16_t>(u));
}

std::string Utf8Of(char16_t unit) {
  char32_t c = unit;
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(CodePage936Test, DecodingDigestIsTheSameOnEveryBuild) {
  Digest d;
  ForEveryByteAndPair([&](const std::string& gbk) { d.Add(GbkToUtf16(gbk)); });
  EXPECT_EQ(d.Hex(), "709a8f62885a6912");
}

TEST(CodePage936Test, EncodingDigestIsTheSameOnEveryBuild) {
  Digest d;
  std::string into = "stale";
  ForEveryCodeUnit([&](char16_t u) {
    const std::u16string_view unit(&u, 1);
    d.Add(Utf16ToGbk(unit));
    Utf16ToGbkInto(unit, &into);
    d.Add(into);
  });
  EXPECT_EQ(d.Hex(), "ffb7cd2a1622ecd9");
}

// GBK <-> UTF-8, the replacing conversions and the exact ones, over the
// same bytes and over every code unit written as UTF-8 (a surrogate's
// three bytes are ill-formed UTF-8).
TEST(CodePage936Test, Utf8DigestIsTheSameOnEveryBuild) {
  Digest d;
  std::string out;
  std::size_t offset = 0;
  ForEveryByteAndPair([&](const std::string& gbk) {
    d.Add(GbkToUtf8(gbk));
    offset = 0;
    const bool ok = GbkToUtf8Exact(gbk, &out, &offset);
    d.Add(ok, offset);
    if (ok) d.Add(out);
  });
  ForEveryCodeUnit([&](char16_t u) {
    const std::string utf8 = Utf8Of(u);
    d.Add(Utf8ToGbk(utf8));
    offset = 0;
    const bool ok = Utf8ToGbkExact(utf8, &out, &offset);
    d.Add(ok, offset);
    if (ok) d.Add(out);
  });
  EXPECT_EQ(d.Hex(), "01d0731b24cd9300");
}

// The edges of the user-defined areas and of the other private-use runs,
// and the euro sign, through every conversion and both ways.
TEST(CodePage936Test, PrivateUseCharactersAndTheEuroSign) {
  const struct {
    const char* gbk;
    char16_t unit;
    const char8_t* utf8;
  } cases[] = {
      {"\xAA\xA1", 0xE000, u8"\uE000"}, {"\xAF\xFE", 0xE233, u8"\uE233"},  // AAA1-AFFE
      {"\xF8\xA1", 0xE234, u8"\uE234"}, {"\xFE\xFE", 0xE4C5, u8"\uE4C5"},  // F8A1-FEFE
      {"\xA1\x40", 0xE4C6, u8"\uE4C6"}, {"\xA7\xA0", 0xE765, u8"\uE765"},  // A140-A7A0
      {"\xA2\xE3", 0xE76C, u8"\uE76C"}, {"\xD7\xFA", 0xE810, u8"\uE810"},
      {"\xFE\x50", 0xE815, u8"\uE815"}, {"\xFE\xA0", 0xE864, u8"\uE864"},
      {"\x80", 0x20AC, u8"\u20AC"},     {"\xB0\xA1", 0x554A, u8"\u554A"},  // 啊
  };
  for (const auto& c : cases) {
    const std::u16string unit(1, c.unit);
    const std::string utf8 = Bytes(c.utf8);
    EXPECT_EQ(GbkToUtf16(c.gbk), unit) << c.gbk;
    EXPECT_EQ(Utf16ToGbk(unit), c.gbk) << c.gbk;
    EXPECT_EQ(GbkToUtf8(c.gbk), utf8) << c.gbk;
    EXPECT_EQ(Utf8ToGbk(utf8), c.gbk) << c.gbk;
    EXPECT_EQ(Gbk(c.utf8), c.gbk) << c.gbk;
    std::string out;
    EXPECT_TRUE(GbkToUtf8Exact(c.gbk, &out));
    EXPECT_EQ(out, utf8) << c.gbk;
    EXPECT_TRUE(Utf8ToGbkExact(utf8, &out));
    EXPECT_EQ(out, c.gbk) << c.gbk;
  }
  // Whole texts as well as single characters: 尊敬的王<AA A1>先生：€
  const std::string name = "\xd7\xf0\xbe\xb4\xb5\xc4\xcd\xf5\xaa\xa1\xcf\xc8\xc9\xfa\xa3\xba\x80";
  const std::u16string wide = u"\u5c0a\u656c\u7684\u738b\uE000\u5148\u751f\uFF1A\u20AC";
  EXPECT_EQ(GbkToUtf16(name), wide);
  EXPECT_EQ(Utf16ToGbk(wide), name);
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8(name)), name);
}

// U+F8F5 encodes to FF, a byte that alone is no character: FF still reads
// as the escape of its byte.
TEST(CodePage936Test, PrivateUseF8F5EncodesToFF) {
  EXPECT_EQ(Utf16ToGbk(u"a\uF8F5b"), "a\xff" "b");
  EXPECT_EQ(Utf8ToGbk(Bytes(u8"\uF8F5")), "\xff");
  std::string out;
  EXPECT_TRUE(Utf8ToGbkExact(Bytes(u8"\uF8F5"), &out));
  EXPECT_EQ(out, "\xff");
  EXPECT_EQ(GbkToUtf16("\xff"), std::u16string(1, char16_t(0xDCFF)));
  std::size_t offset = 99;
  EXPECT_FALSE(GbkToUtf8Exact("ab\xff", &out, &offset));
  EXPECT_EQ(offset, 2u);
}

// Bytes that are no character: each becomes U+DC00+byte, and the byte
// after a lead byte that forms nothing with it starts afresh.
TEST(CodePage936Test, BytesThatAreNoCharacterAreEscapedAlike) {
  const struct {
    std::string gbk;
    std::u16string wide;
  } cases[] = {
      {"\x81\x30", u"\xDC81" u"0"},                     // a trail byte below 40
      {"x\xAA", u"x\xDCAA"},                            // a lead byte at the end
      {"\x81\x7F", u"\xDC81\x7F"},                      // 7F is no trail byte
      {"\xA1\xFF", u"\xDCA1\xDCFF"},                    // nor is FF
      {"\xFE\x39\xFE\x50", u"\xDCFE" u"9\xE815"},       // the next lead byte pairs
      {"\xFF\xAA\xA1", u"\xDCFF\xE000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf16(c.gbk), c.wide) << c.gbk;
    EXPECT_EQ(Utf16ToGbk(c.wide), c.gbk) << c.gbk;
  }
  EXPECT_EQ(GbkToUtf8("\x81\x30\xAA\xA1"), Bytes(u8"\uFFFD0\uE000"));
}

}  // namespace
}  // namespace spmorv
