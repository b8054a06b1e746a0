// A channel as the dialog hands it over, saved to MORV.ini and loaded
// again, comes back field for field: numbers and flags of any value, texts
// of valid GBK (names without surrounding blanks and quotes, which the
// file format drops), and a connection string of any valid GBK text. A
// list the file cannot hold is refused instead, and nothing is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "channel_fields.h"
#include "common/encrypt.h"
#include "config/morv_config.h"
#include "fuzz_support.h"

using spmorv::TSPMORVConfig;
using spmorv::TSPMORVItem;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;
using spmorv::fuzz::ValidGbk;

namespace {

// A name as the file keeps it: no blanks or tabs around it, no enclosing
// pair of quotes.
std::string NameText(FuzzedDataProvider& in) {
  std::string s = ValidGbk(in.ConsumeRandomLengthString(40));
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"' || s.front() == '\''))
    s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

void Fill(FuzzedDataProvider& in, TSPMORVItem* it) {
  it->PipeNO = in.ConsumeIntegral<int32_t>();
  it->PipeName = NameText(in);
  it->ConnStr = ValidGbk(in.ConsumeRandomLengthString(200));
  it->UseSend = in.ConsumeBool();
  it->UseReceive = in.ConsumeBool();
  it->ProcessFail = in.ConsumeBool();
  it->SendThreadCnt = in.ConsumeIntegral<int32_t>();
  it->UseLong = in.ConsumeIntegral<uint8_t>();
  it->SendMobile = in.ConsumeBool();
  it->SendUnicome = in.ConsumeBool();
  it->SendTelecom = in.ConsumeBool();
  it->QueueLength = in.ConsumeIntegral<int32_t>();
  it->FetchCnt = in.ConsumeIntegral<int32_t>();
  it->FetchSep = in.ConsumeIntegral<int32_t>();
  it->ProductID = in.ConsumeIntegral<int32_t>();
  it->SourceNum = NameText(in);
  it->NeedReport = in.ConsumeBool();
  it->UpSMSSeq.store(in.ConsumeIntegral<int32_t>());
  it->SendType = in.ConsumeIntegral<int32_t>();
  it->branchcode = NameText(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = spmorv::fuzz::ScratchDir() + "/MORV.ini";
  std::remove(path.c_str());
  const int count = in.ConsumeIntegralInRange(1, 3);
  {
    TSPMORVConfig config(path, spmorv::kDefaultScrambleKey);
    for (int i = 0; i < count; ++i) Fill(in, config.List().Add());
    try {
      config.Save();
    } catch (const spmorv::ConfigWriteError& e) {
      bool unfit = false;
      for (int i = 0; i < count; ++i)
        unfit = unfit || !spmorv::fuzz::FileCanHold(*config.List().Items(i));
      Check(unfit, "a save refused a list the file can hold", e.what());
      Check(!std::ifstream(path).good(), "a refused save wrote the file");
      return 0;
    }

    TSPMORVConfig again(path, spmorv::kDefaultScrambleKey);
    Check(again.List().Count() == count, "a save and load changed the number of channels");
    for (int i = 0; i < count; ++i) {
      const TSPMORVItem& saved = *config.List().Items(i);
      const std::string field = spmorv::fuzz::FirstDifference(saved, *again.List().Items(i));
      if (field == "ConnStr")
        spmorv::fuzz::Fail("a connection string changed in a save and load",
                           Escaped(saved.ConnStr) + " -> " + Escaped(again.List().Items(i)->ConnStr));
      Check(field.empty(), "a save and load changed a channel field", field);
    }
  }
  return 0;
}
