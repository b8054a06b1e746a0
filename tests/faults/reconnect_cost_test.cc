// What a failed pass costs a send worker whose gateway takes connections
// and says nothing (each is closed after 1.5 s of silence; a hung server
// does the same until the login timeout): one connect per pass. The
// pass's connection test reconnects; statements never connect on their
// own, and a slow failure is not tried again at once. The pauses between
// passes run on an auto-advancing virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/spmorv_item.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "send/send_thread_morv.h"
#include "support/log_lines.h"
#include "support/loopback_listener.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv::test {
namespace {

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

TEST(ReconnectCostTest, EachFailedPassAgainstASilentGatewayConnectsOnce) {
  std::string why;
  std::optional<PostgresServer> server = SharedPostgres(&why);
  if (!server) {
    if (PostgresRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TestDatabases dbs(Engine::kPostgres, &*server);
  LoopbackListener silent(/*hold_ms=*/1500);
  VirtualClock clock;
  ScopedClock scoped(&clock);
  kit::HostOptions o;
  o.platform_connection = dbs.platform();
  o.user_name = "operator";
  kit::HostKit kit(o);
  TSPMORVItem channel;
  channel.PipeNO = 3;
  channel.ConnStr = "DRIVER={PostgreSQL ANSI};Server=127.0.0.1;Port=" +
                    std::to_string(silent.port()) + ";Database=gateway;UID=postgres;";
  channel.UseSend = true;
  channel.SendThreadCnt = 1;
  channel.SendMobile = true;
  channel.FetchCnt = 10;
  channel.FetchSep = 1;
  channel.SendType = 1;

  std::vector<std::string> lines;
  const std::string failed = Gbk(u8"]重连SP数据库失败: ");
  auto worker = std::make_unique<TSendThreadMORV>(kit.Context(), &channel, 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CountContaining(lines, failed) < 3 && std::chrono::steady_clock::now() < deadline) {
    for (auto& l : TakeScreen(kit)) lines.push_back(std::move(l.second));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  worker.reset();  // stops it and waits for its end
  for (auto& l : TakeScreen(kit)) lines.push_back(std::move(l.second));

  const int passes = CountContaining(lines, failed);
  ASSERT_GE(passes, 3);
  EXPECT_EQ(CountContaining(lines, Gbk(u8"]连接SP数据库出错：")), 1);
  // The start-up's connect, then one per failed pass.
  EXPECT_EQ(silent.accepted(), 1 + passes);
  // Between passes the minute's pause, not the quick retry.
  EXPECT_GE(clock.TotalSleptMs(), (passes - 1) * 60000);
}

}  // namespace
}  // namespace spmorv::test
