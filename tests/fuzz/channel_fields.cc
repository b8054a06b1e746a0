/*
 * Backs the save-and-load checks of the channel targets: a field comparison that stops at the
 * first mismatch, the INI parser's own view of a text, and a limit test for a record.
 */
#include "channel_fields.h"

#include "platform/profile_ini.h"

namespace spmorv::fuzz {

std::string FirstDifference(const TSPMORVItem& a, const TSPMORVItem& b) {
#define SPMORV_SAME(field) \
  if (!(a.field == b.field)) return #field
  SPMORV_SAME(PipeNO);
  SPMORV_SAME(PipeName);
  SPMORV_SAME(ConnStr);
  SPMORV_SAME(UseSend);
  SPMORV_SAME(UseReceive);
  SPMORV_SAME(ProcessFail);
  SPMORV_SAME(SendThreadCnt);
  SPMORV_SAME(UseLong);
  SPMORV_SAME(SendMobile);
  SPMORV_SAME(SendUnicome);
  SPMORV_SAME(SendTelecom);
  SPMORV_SAME(QueueLength);
  SPMORV_SAME(FetchCnt);
  SPMORV_SAME(FetchSep);
  SPMORV_SAME(ProductID);
  SPMORV_SAME(SourceNum);
  SPMORV_SAME(NeedReport);
  if (a.UpSMSSeq.load() != b.UpSMSSeq.load()) return "UpSMSSeq";
  SPMORV_SAME(SendType);
  SPMORV_SAME(branchcode);
#undef SPMORV_SAME
  return {};
}

// Runs the real parser over a one-key document, so its own rules decide what is dropped; a line
// feed in the value would end the K line early.
std::string ReadBack(const std::string& value) {
  return IniDocument::Parse("[S]\r\nK=" + value + "\r\n").Get("S", "K").value_or("");
}

// False does not mean a save must refuse: the tripled length is a worst case. The targets only
// require an unfit item once a save has refused.
bool FileCanHold(const TSPMORVItem& item) {
  for (const std::string* text : {&item.PipeName, &item.SourceNum, &item.branchcode})
    if (text->find_first_of("\r\n") != std::string::npos ||
        text->size() > IniDocument::kMaxValueLength)
      return false;
  // A stored connection string takes three bytes a byte at most.
  return item.ConnStr.size() * 3 <= IniDocument::kMaxValueLength;
}

}  // namespace spmorv::fuzz
