// Texts that a server's own GBK table lacks (the euro sign, the
// user-defined areas) go out with the rest of their batch, byte for byte,
// on both engines.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "common/run_state.h"
#include "db/db_query.h"
#include "platform/text_encoding.h"
#include "send/send_thread_morv.h"
#include "send_fixture.h"

namespace spmorv {
namespace {

using test::SendFixture;

// What the build's code page has of the characters PostgreSQL's GBK lacks.
std::string RareCharacters() {
  std::string text = "\x80";  // the euro sign
  std::string utf8;
  const std::string user_defined = "\xAA\xA1\xF8\xA1\xA1\x40";
  if (GbkToUtf8Exact(user_defined, &utf8)) {
    text += user_defined;
  } else {
    std::cout << "[ NOTE ] this build's code page lacks the user-defined areas\n";
  }
  return text;
}

class SendTextTest : public SendFixture {
 protected:
  std::string Column(TDbConnection& conn, const std::string& col, const std::string& table,
                     const std::string& order) {
    TDbQuery q(conn);
    q.SetSql("select " + col + " from " + table + " order by " + order);
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) out += (out.empty() ? "" : "|") + q.AsString(0);
    return out;
  }
};

TEST_P(SendTextTest, AMessageHoldingCharactersTheServersTableLacksGoesOutWithItsBatch) {
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment\n"
       "13800138000 | before | 0\n"
       "13800138001 | rare | 0\n"
       "13800138002 | after | 0\n");
  const std::string rare = Gbk(u8"尊敬的王") + RareCharacters() + Gbk(u8"先生：您好");
  TDbQuery put(*platform_);
  put.SetSql("update tsms_sendwait set c_content = ? where c_mobile = '13800138001'");
  put.AddString(rare);
  ASSERT_EQ(put.ExecSql(), 1);

  auto worker = std::make_unique<TSendThreadMORV>(kit_->Context(), &channel_, 1);
  ASSERT_TRUE(Eventually([&] { return Unfinished() == 0; }));
  worker->Terminate();
  ASSERT_TRUE(Eventually([&] { return worker->RunState() == kRunStateEnded; }));

  EXPECT_EQ(worker->SentCount(), 3);
  const std::string expected = "before|" + rare + "|after";
  EXPECT_EQ(Column(*gateway_, "vc2content", "tl_imt_sms_content", "numcontentid"), expected);
  EXPECT_EQ(Column(*platform_, "c_content", "tsms_sendarchive", "l_archiveid"), expected);
}

SPMORV_FOR_EACH_ENGINE(SendTextTest);

}  // namespace
}  // namespace spmorv
