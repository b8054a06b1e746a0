// The same waiting messages and uplinks through the plug-in, driven through
// its exports as the host drives them, on SQLite files: built into the
// Linux tests (libSPMORV.so) and into the Windows test host (SPMORV.dll
// under Wine), so both builds must write the very same gateway rows,
// archive records, write-backs and doUp calls. The texts hold characters of
// every user-defined area and the other private-use runs, at cuts, beside
// page numbers, in the advertisement room and in long messages.
//
// Everything the plug-in wrote, save dates and the host's own numbering, is
// listed as text and held to one digest; the listing is printed when the
// digest differs, so the two builds' listings can be put side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "SPMORV/plugin_on_stand_ins.h"

namespace spmorv {
namespace {

using test::Eventually;

std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// n Chinese characters, as UTF-8.
std::string Han(int n) {
  static const char8_t* const kTen = u8"短信测试通道您好证券";
  const std::string ten = U8(kTen);
  std::string s;
  for (int i = 0; i < n; ++i) s += ten.substr(static_cast<std::size_t>(i % 10) * 3, 3);
  return s;
}

// 尊敬的王<AA A1>先生： : 8 characters.
const std::string kGreeting = U8(u8"尊敬的王\uE000先生：");
// The first and last character of each user-defined area, in byte order of
// the areas: AAA1 AFFE, F8A1 FEFE, A140 A7A0.
const std::string kAreaEdges = U8(u8"\uE000\uE233\uE234\uE4C5\uE4C6\uE765");
// Further private-use characters (A2E3, D7FA, FE50, FEA0) and the euro sign.
const std::string kOtherRuns = U8(u8"\uE76C\uE810\uE815\uE864\u20AC");

// A cell's bytes, with every byte outside printable ASCII as \xHH.
std::string Escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

class PluginOutputTest : public test::PluginOnStandIns {
 protected:
  void Configure(TSPMORVItem* c, kit::HostOptions* o) override {
    c->PipeName = "out";
    c->UseLong = 1;  // long messages to China Mobile numbers only
    o->split_len = 70;
    o->page_numbering = true;
    o->page_number_format = u"(m/n)";
    o->adverts = {{GbkToUtf16(Gbk(u8"十二个字的广告一二三四五")), ""},
                  {u"\uE000" + GbkToUtf16(Gbk(u8"九个字的广告一二三")), ""},
                  {GbkToUtf16(Gbk(u8"八个字的广告一二")), ""}};
  }

  // Rows of `sql` as lines of '|'-separated, escaped cells.
  static std::string Listing(TDbConnection& conn, const std::string& title, const std::string& sql) {
    TDbQuery q(conn);
    q.SetSql(sql);
    q.Open();
    std::string out = "[" + title + "]\n";
    for (; !q.Eof(); q.Next()) {
      for (int i = 0; i < q.Rows().FieldCount(); ++i)
        out += (i > 0 ? "|" : "") + (q.IsNull(q.Rows().FieldNames()[static_cast<std::size_t>(i)])
                                         ? std::string("NULL")
                                         : Escaped(q.AsString(i)));
      out += "\n";
    }
    return out;
  }
};

TEST_F(PluginOutputTest, EveryBuildWritesTheSameRows) {
  // 130... numbers are ordinary messages, 138... long ones.
  const std::string seed =
      "[tsms_sendwait]\n"
      "c_mobile    | c_content | c_segment | c_addadvert\n"
      // The customer's greeting and 62 characters: 70, one SMS.
      "13000130000 | " + kGreeting + Han(62) + " | 0 | 0\n"
      // 82 characters, numbered, cut at the mark after a user-defined one.
      "13000130001 | " + Han(58) + U8(u8"\uE000，") + kAreaEdges + Han(16) + " | 0 | 0\n"
      // Room for ten characters: the advertisement that starts with AA A1.
      "13000130002 | " + kGreeting + Han(52) + " | 0 | 1\n"
      // Every edge and further run, through three numbered parts.
      "13000130003 | " + kAreaEdges + kOtherRuns + Han(140) + " | 0 | 0\n"
      // Long messages: 71 characters are two segments in one row.
      "13800138000 | " + kGreeting + Han(63) + " | 0 | 0\n"
      "13800138001 | " + kAreaEdges + kOtherRuns + kGreeting + " | 0 | 1\n"
      "[tsms_task]\n"
      "l_smsid | c_taskcode | c_taskname | c_smstype | c_isuse | c_ishall | c_cutdistinguish | c_validate\n"
      "3       | HQ         | " + U8(u8"行情查询") + " | 1 | 1 | 0 | 1 | 0\n"
      "4       | XX         | " + U8(u8"资讯订阅") + " | 1 | 1 | 0 | 0 | NULL\n"
      "[tlv_deliver_kestrovan]\n"
      "numseqid | vc2srcmobile | vc2content\n"
      "1        | 13900001001  | HQ" + U8(u8"\uE000") + "\n"
      "2        | 13900001002  | XX " + kAreaEdges + "\n"
      "3        | 13900001003  | " + kOtherRuns + kGreeting + "\n";
  Seed(seed);

  test::LoadedPlugin plugin(home_.path());
  ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
  const test::PluginExports x(plugin);
  const auto unfinished = [&] {
    return Scalar(*platform_, "select count(*) from tsms_sendwait where c_state in ('0', '1')");
  };
  ASSERT_TRUE(StartSend(x));
  ASSERT_TRUE(Eventually([&] { return unfinished() == "0"; })) << ErrorLines();
  // A message leaves the waiting list only after all its parts were counted.
  EXPECT_EQ(x.sent(), 9);
  ASSERT_TRUE(StopSend(x));

  x.start_receive(kit_->Context());
  ASSERT_TRUE(Eventually([&] { return x.up() == 3; })) << "handed " << x.up() << "\n" << ErrorLines();
  ASSERT_TRUE(EndReceive(x));
  EXPECT_EQ(ErrorLines(), "");

  // What each build must get right, read plainly.
  const std::string parts_of =
      "select count(*) from tl_imt_sendlist where vc2mobile = '";
  EXPECT_EQ(Scalar(*gateway_, parts_of + "13000130000'"), "1") << "the greeting is one SMS";
  EXPECT_EQ(Scalar(*gateway_, parts_of + "13000130001'"), "2");
  EXPECT_EQ(Scalar(*gateway_, parts_of + "13000130003'"), "3");
  EXPECT_EQ(Scalar(*gateway_, parts_of + "13800138000'"), "1");
  EXPECT_EQ(Scalar(*platform_, "select c_adcontent from tsms_sendarchive where c_mobile = '13000130002'"),
            Gbk(u8"\uE000九个字的广告一二三"));
  EXPECT_EQ(Scalar(*platform_, "select l_splitcount from tsms_sendarchive where c_mobile = '13800138000'"),
            "2");
  EXPECT_EQ(Scalar(*platform_, "select c_taskcode from tsms_uplink where c_mobile = '13900001001'"), "HQ");
  EXPECT_EQ(Scalar(*platform_, "select c_orcontent from tsms_uplink where c_mobile = '13900001002'"),
            Gbk(u8"XX \uE000\uE233\uE234\uE4C5\uE4C6\uE765"));
  {
    // No part ends or starts inside a character.
    TDbQuery q(*gateway_);
    q.SetSql("select vc2content from tl_imt_sms_content order by numcontentid");
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const std::u16string text = GbkToUtf16(q.AsString(0));
      for (char16_t ch : text) EXPECT_FALSE(IsEscapedGbkByte(ch)) << Escaped(q.AsString(0));
    }
  }

  // Everything, held to one answer for both builds.
  const std::string listing =
      Listing(*gateway_, "gateway",
              "select c.numcontentid, c.numprodid, c.vc2content, c.nummessageformat, c.numsendmethod,"
              " c.vc2sourcenun, c.vc2branchcode, c.numstate, l.vc2mobile, l.numstate"
              " from tl_imt_sms_content c join tl_imt_sendlist l on l.numcontentid = c.numcontentid"
              " order by c.numcontentid") +
      Listing(*platform_, "archive",
              "select l_serialno, l_sendserial, l_order, c_del, c_mobile, c_content, c_user,"
              " l_serialmode, l_serialresidual, l_spseqint, c_spseqstr, c_adcontent, l_splitcount"
              " from tsms_sendarchive order by l_archiveid") +
      Listing(*platform_, "write-back",
              "select l_serialno, c_mobile, c_content, c_state, c_getdatasign, l_takerpipe, c_threadno,"
              " l_retrycount from tsms_sendwait order by l_serialno") +
      Listing(*platform_, "doUp",
              "select c_package, c_orcontent, c_mobile, c_content, c_type, c_acco, c_pass, c_taskcode,"
              " c_dummycode, c_param, c_pipe, c_childpipe, c_user, c_halltype"
              " from tsms_uplink order by l_upid");
  EXPECT_EQ(Hex(Fnv1a(listing)), "5234a982784c3598") << listing;
}

}  // namespace
}  // namespace spmorv
