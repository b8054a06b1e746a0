// The stall watchdog's decisions, look by look, in time the test gives;
// and its setting. The watchdog on real stalls is in
// tests/soak/worker_stall_test.cc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/stall_watchdog.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

std::vector<std::string> Texts(const std::vector<TStallTracker::Report>& reports) {
  std::vector<std::string> out;
  for (const auto& r : reports) out.push_back((r.stalled ? "E " : "I ") + GbkToUtf8(r.text));
  return out;
}

std::string Utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

TEST(StallTrackerTest, AStalledCallIsReportedOnceAndItsReturnOnce) {
  TStallTracker tracker(40000);
  int platform = 0, gateway = 0;  // their addresses name two connections
  const std::string tag = Gbk(u8"[MORV通道3发送线程2]");
  auto look = [&](int64_t now, uint64_t platform_call, uint64_t gateway_call) {
    return Texts(tracker.Look(now, {{&platform, tag, WorkerDatabase::kPlatform, platform_call},
                                    {&gateway, tag, WorkerDatabase::kGateway, gateway_call}}));
  };
  EXPECT_TRUE(look(0, 0, 7).empty());
  // Platform calls that come and go are never reported; the gateway call
  // is, once it has lasted the bound.
  EXPECT_TRUE(look(39999, 5, 7).empty());
  EXPECT_EQ(look(40250, 6, 7),
            std::vector<std::string>{"E " + Utf8(u8"[MORV通道3发送线程2]SP数据库已40秒没有响应，数据库调用仍未返回")});
  EXPECT_TRUE(look(90000, 8, 7).empty()) << "reported once";
  EXPECT_EQ(look(95500, 8, 0),
            std::vector<std::string>{"I " + Utf8(u8"[MORV通道3发送线程2]SP数据库调用已返回，历时95秒")});
  // The platform call that began at 90 s stalls in its turn.
  EXPECT_EQ(look(130000, 8, 0),
            std::vector<std::string>{"E " + Utf8(u8"[MORV通道3发送线程2]客服数据库已40秒没有响应，数据库调用仍未返回")});
  // A call that returns and is followed at once by the next one still
  // counts as returned.
  EXPECT_EQ(look(131000, 9, 0).size(), 1u);
  EXPECT_TRUE(look(170000, 9, 0).empty()) << "the new call counts from 131 s";
}

TEST(StallTrackerTest, RefusalsThatLastAreReportedOnceAndTheirEndOnce) {
  TStallTracker tracker(40000);
  int platform = 0;
  const std::string tag = Gbk(u8"[MORV通道11接收线程]");
  auto look = [&](int64_t now, uint64_t call, int32_t refusals) {
    return Texts(tracker.Look(now, {{&platform, tag, WorkerDatabase::kPlatform, call, refusals}}));
  };
  EXPECT_TRUE(look(0, 0, 0).empty());
  // Calls come and go and keep being refused; a refusal that ends within
  // the bound is not reported.
  EXPECT_TRUE(look(1000, 3, 1).empty());
  EXPECT_TRUE(look(30000, 0, 0).empty());
  EXPECT_TRUE(look(31000, 4, 1).empty());
  EXPECT_TRUE(look(70000, 9, 12).empty());
  EXPECT_EQ(look(71000, 0, 13),
            std::vector<std::string>{"E " + Utf8(u8"[MORV通道11接收线程]客服数据库已40秒拒绝执行语句（连续13次），稍后重试")});
  EXPECT_TRUE(look(200000, 12, 50).empty()) << "reported once";
  EXPECT_EQ(look(201000, 0, 0),
            std::vector<std::string>{"I " + Utf8(u8"[MORV通道11接收线程]客服数据库已恢复执行语句，拒绝历时170秒")});
  EXPECT_TRUE(look(300000, 0, 0).empty());
}

TEST(StallTrackerTest, AWorkerThatIsGoneIsForgotten) {
  TStallTracker tracker(1000);
  int conn = 0;
  EXPECT_TRUE(tracker.Look(0, {{&conn, "t", WorkerDatabase::kGateway, 4}}).empty());
  EXPECT_EQ(tracker.Look(1000, {{&conn, "t", WorkerDatabase::kGateway, 4}}).size(), 1u);
  EXPECT_TRUE(tracker.Look(2000, {}).empty());
  // A new worker at the same address starts afresh: no return line.
  EXPECT_TRUE(tracker.Look(3000, {{&conn, "t", WorkerDatabase::kGateway, 0}}).empty());
}

TEST(StallTrackerTest, TheBoundIsASettingWithADefault) {
  struct Case {
    const char* value;
    int seconds;
  };
  for (const Case& c : {Case{nullptr, kDefaultStallSeconds}, Case{"", kDefaultStallSeconds},
                        Case{"3", 3}, Case{"86400", 86400}, Case{"0", kDefaultStallSeconds},
                        Case{"-5", kDefaultStallSeconds}, Case{"2s", kDefaultStallSeconds},
                        Case{"86401", kDefaultStallSeconds}}) {
    if (c.value == nullptr) {
      unsetenv(kStallSecondsVariable);
    } else {
      setenv(kStallSecondsVariable, c.value, 1);
    }
    EXPECT_EQ(ConfiguredStallSeconds(), c.seconds) << (c.value ? c.value : "(unset)");
  }
  unsetenv(kStallSecondsVariable);
}

}  // namespace
}  // namespace spmorv
