// The generated tables against glibc's CP936: where the two differ, the
// difference is what code page 936 has and glibc lacks, the private-use
// characters U+E000-U+E864 and U+F8F5 -> FF, and nothing else. A table
// generated from a wrong dump, or edited by hand, fails here; that the
// tables are code page 936 itself is held by code_page_936_test.cc.
#include "platform/gbk_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/text_encoding.h"

namespace spmorv {
namespace {

class Glibc {
 public:
  Glibc(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Glibc() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted from the initial state; false when iconv
  // stops anywhere.
  bool Convert(std::string in, std::string* out) {
    char buf[16];
    char* src = in.data();
    char* dst = buf;
    std::size_t src_left = in.size(), dst_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
    out->assign(buf, sizeof buf - dst_left);
    return ok && src_left == 0;
  }

 private:
  iconv_t cd_;
};

std::u16string FromLe(const std::string& le) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < le.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(le[i]) |
                                        static_cast<unsigned char>(le[i + 1]) << 8));
  return out;
}

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xE864; }

TEST(GbkTablesTest, DecodingDiffersFromGlibcOnlyInPrivateUsePairs) {
  Glibc glibc("UTF-16LE", "CP936");
  ASSERT_TRUE(glibc.ok());
  int private_use_pairs = 0;
  std::string le;
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const std::string gbk(1, static_cast<char>(b));
    const char16_t ours = gbk::CharacterOfByte(static_cast<unsigned char>(b));
    EXPECT_EQ(glibc.Convert(gbk, &le) ? FromLe(le) : u"", ours ? std::u16string(1, ours) : u"") << b;
  }
  for (unsigned lead = gbk::kFirstLead; lead <= gbk::kLastLead; ++lead) {
    for (unsigned trail = gbk::kFirstTrail; trail <= gbk::kLastTrail; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const char16_t ours = gbk::CharacterOfPair(static_cast<unsigned char>(lead),
                                                 static_cast<unsigned char>(trail));
      const std::u16string theirs = glibc.Convert(pair, &le) ? FromLe(le) : u"";
      if (theirs.empty() && IsPrivateUse(ours)) {
        ++private_use_pairs;
      } else {
        ASSERT_EQ(theirs, ours ? std::u16string(1, ours) : u"") << lead << " " << trail;
      }
      // Every pair goes through GbkToUtf16 as the table says.
      ASSERT_EQ(GbkToUtf16(pair), ours ? std::u16string(1, ours) : GbkToUtf16(pair.substr(0, 1)) +
                                                                    GbkToUtf16(pair.substr(1)));
    }
  }
  EXPECT_EQ(private_use_pairs, 0xE864 - 0xE000 + 1);
}

TEST(GbkTablesTest, EncodingDiffersFromGlibcOnlyInPrivateUseAndF8F5) {
  Glibc glibc("CP936", "UTF-16LE");
  ASSERT_TRUE(glibc.ok());
  std::string theirs;
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(u);
    const std::string le{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    if (!glibc.Convert(le, &theirs)) theirs = "?";
    const std::string ours = Utf16ToGbk(std::u16string_view(&unit, 1));
    if (IsPrivateUse(unit) || unit == 0xF8F5) {
      EXPECT_EQ(theirs, "?") << u;
      EXPECT_NE(ours, "?") << u;
    } else {
      ASSERT_EQ(ours, theirs) << u;
    }
  }
}

}  // namespace
}  // namespace spmorv
