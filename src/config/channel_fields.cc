/*
 * Converts between a channel record and the texts, check marks and radio choice of the dialog.
 * ShowChannel fills the controls and WriteChannelFields takes them back, tidying on the way: names
 * are trimmed, and number texts that do not parse become defaults. The channel number is shown but
 * not written back.
 */
#include "config/channel_fields.h"

#include <string_view>

#include "common/mobile_mgr.h"
#include "config/ini_number.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

// Removes leading and trailing blanks and control characters. GBK trail
// bytes are never below 0x40, so a byte test is safe on GBK text.
std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// Only a text that does not parse gets the fallback; a number that parses is kept, with no range
// applied here.
int32_t IntegerOr(const std::string& text, int32_t fallback) {
  return ParseIniInteger(text).value_or(fallback);
}

std::string Decimal(int32_t value) { return FormatIniInteger(value); }

}  // namespace

// fetch_sep shows 5 here, while NewChannelRecord and the fallback in WriteChannelFields use 3; the
// values are set separately in each place.
ChannelFields BlankChannelFields() {
  ChannelFields f;
  f.queue_max = "0";
  f.fetch_cnt = "500";
  f.thread_cnt = "1";
  f.fetch_sep = "5";
  f.product_id = "401";
  f.send_mobile = f.send_unicome = f.send_telecom = true;
  f.send_type = SendTypeChoice::kMixed;
  return f;
}

ChannelFields ShowChannel(const TSPMORVItem& r) {
  ChannelFields f;
  f.conn_str = r.ConnStr;
  f.pipe_name = r.PipeName;
  f.pipe_no = Decimal(r.PipeNO);
  f.queue_max = Decimal(r.QueueLength);
  f.fetch_cnt = Decimal(r.FetchCnt);
  f.thread_cnt = Decimal(r.SendThreadCnt);
  f.fetch_sep = Decimal(r.FetchSep);
  f.send_mobile = r.SendMobile;
  f.send_unicome = r.SendUnicome;
  f.send_telecom = r.SendTelecom;
  // UseLong packs the three carriers' choices into one mask; MakeLongMask puts it together again
  // on writing.
  f.long_mobile = TMobileMgr::HasLongFlag(r.UseLong, kCarrierMobile);
  f.long_unicom = TMobileMgr::HasLongFlag(r.UseLong, kCarrierUnicom);
  f.long_telecom = TMobileMgr::HasLongFlag(r.UseLong, kCarrierTelecom);
  f.use_send = r.UseSend;
  f.use_receive = r.UseReceive;
  f.product_id = Decimal(r.ProductID);
  f.source_num = r.SourceNum;
  // A value other than 2 or 3, such as 0, shows as kMixed and is therefore written back as 1.
  f.send_type = r.SendType == 3   ? SendTypeChoice::kOthersOnly
                : r.SendType == 2 ? SendTypeChoice::kAnnouncementsOnly
                                  : SendTypeChoice::kMixed;
  f.branchcode = r.branchcode;
  return f;
}

void WriteChannelFields(const ChannelFields& f, TSPMORVItem* r) {
  r->PipeName = Trimmed(f.pipe_name);
  // Copied untrimmed, unlike the names, so blanks at either end of the connection text survive.
  r->ConnStr = f.conn_str;
  r->UseSend = f.use_send;
  r->UseReceive = f.use_receive;
  r->SendMobile = f.send_mobile;
  r->SendUnicome = f.send_unicome;
  r->SendTelecom = f.send_telecom;
  r->SendThreadCnt = IntegerOr(f.thread_cnt, 1);
  r->QueueLength = IntegerOr(f.queue_max, 0);
  r->FetchCnt = IntegerOr(f.fetch_cnt, 500);
  r->FetchSep = IntegerOr(f.fetch_sep, 3);
  r->ProductID = IntegerOr(f.product_id, 401);
  r->UseLong = TMobileMgr::MakeLongMask(f.long_mobile, f.long_unicom, f.long_telecom);
  r->SourceNum = Trimmed(f.source_num);
  r->branchcode = f.branchcode;
  r->SendType = f.send_type == SendTypeChoice::kOthersOnly          ? 3
                : f.send_type == SendTypeChoice::kAnnouncementsOnly ? 2
                                                                    : 1;
}

// Fields not set here keep the defaults of TSPMORVItem. The number also goes into the name, so
// channel 3 gets a name ending in "[3]"; a later rename does not change PipeNO.
TSPMORVItem NewChannelRecord(int32_t pipe_no) {
  TSPMORVItem r;
  r.PipeNO = pipe_no;
  r.PipeName = Gbk(u8"MORV通道[") + Decimal(pipe_no) + "]";
  r.SendThreadCnt = 1;
  r.UseLong = 0;
  r.SendMobile = r.SendUnicome = r.SendTelecom = true;
  r.QueueLength = 0;
  r.FetchCnt = 500;
  r.FetchSep = 3;
  r.ProductID = 401;
  r.UpSMSSeq.store(-1);
  r.SendType = 1;
  return r;
}

// The edits accept '.', but "1.5" is not an integer: typed as the thread count, it is stored as 1
// by WriteChannelFields.
bool NumberEditAccepts(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == U'.' || c == 8 || c == 13;
}

bool SourceNumEditAccepts(char32_t c) { return c != U'\''; }

}  // namespace spmorv
