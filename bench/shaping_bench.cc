// Shaping of one message, as a send worker does it for every row.
#include <benchmark/benchmark.h>

#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "send/message_preparation.h"

namespace spmorv {
namespace {

// Length counts characters, not bytes: each one here takes two bytes in GBK, so 60 gives 120
// bytes.
std::string ChineseText(int length) {
  static constexpr char16_t kChars[] = u"尊敬的客户您好，本周行情回顾：两市震荡上行。";
  std::u16string text;
  // The array's size includes the closing null, so the minus one keeps it out of the text; the 22
  // characters repeat from index 22 on.
  for (int i = 0; i < length; ++i) text += kChars[i % (std::size(kChars) - 1)];
  return Utf16ToGbk(text);
}

kit::HostOptions Rules() {
  kit::HostOptions options;
  options.split_len = 70;
  options.page_numbering = true;
  options.page_number_format = u"(m/n)";
  options.adverts = {{std::u16string(30, u'广'), "2000-01-01"}, {u"理财热线95500", ""}};
  return options;
}

void BM_PrepareMessage(benchmark::State& state, TLongSwitches switches) {
  // Host and text are built before the loop, so their cost stays out of the timing.
  kit::HostKit host(Rules());
  const std::string text = ChineseText(static_cast<int>(state.range(0)));
  std::vector<std::string> parts;
  for (auto _ : state) {
    // Built anew in each pass, so nothing written through the pointer carries over; its
    // construction is timed too.
    TSMSInfo info;
    info.AddAdvert = true;
    benchmark::DoNotOptimize(PrepareMessage(host.MessageRules(), host.Log(), switches, 8, text,
                                            0, &info, &parts));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_PrepareMessage, ordinary, TLongSwitches{})->Arg(60)->Arg(300)->Arg(1000);
BENCHMARK_CAPTURE(BM_PrepareMessage, long, TLongSwitches{true, true, true})->Arg(60)->Arg(300);

}  // namespace
}  // namespace spmorv
