// A send side on real databases: fresh stand-in platform and gateway
// databases per test, a host kit pointed at them, a channel record, and the
// virtual clock so that the minute-long waits of the cycle run at once.
#ifndef SPMORV_TESTS_SEND_SEND_FIXTURE_H_
#define SPMORV_TESTS_SEND_SEND_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "config/spmorv_item.h"
#include "kit/host_kit.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/eventually.h"
#include "support/log_lines.h"
#include "support/test_databases.h"
#include "support/virtual_clock.h"

namespace spmorv::test {

class SendFixture : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    clock_ = std::make_unique<VirtualClock>(LocalDateTime{2026, 12, 22, 10, 0, 0, 0});
    scoped_clock_ = std::make_unique<ScopedClock>(clock_.get());
    kit::HostOptions o;
    o.platform_connection = dbs_->platform();
    o.user_name = "operator";
    o.split_len = 70;
    kit_ = std::make_unique<kit::HostKit>(o);
    channel_.PipeNO = 7;
    channel_.PipeName = "test";
    channel_.ConnStr = dbs_->gateway();
    channel_.UseSend = true;
    channel_.SendThreadCnt = 1;
    channel_.SendMobile = channel_.SendUnicome = channel_.SendTelecom = true;
    channel_.FetchCnt = 500;
    channel_.FetchSep = 5;
    channel_.ProductID = 401;
    channel_.SourceNum = "106'57";
    channel_.branchcode = "0'01";
    channel_.SendType = 1;
  }

  void TearDown() override {
    scoped_clock_.reset();
    DatabaseTest::TearDown();
  }

  // Fills the databases from seed text (the seed file format of morvseed).
  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, clock_->Now()), *platform_, *gateway_);
  }

  int64_t Count(TDbConnection& conn, const std::string& sql) { return std::stoll(Scalar(conn, sql)); }

  // Messages still waiting or taken on the platform.
  int64_t Unfinished() {
    return Count(*platform_, "select count(*) from tsms_sendwait where c_state in ('0', '1')");
  }

  bool ScreenHas(const std::string& gbk_text) {
    for (const auto& line : TakeScreen(*kit_)) screen_.push_back(line.second);
    for (const auto& s : screen_)
      if (s.find(gbk_text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<VirtualClock> clock_;
  std::unique_ptr<ScopedClock> scoped_clock_;
  std::unique_ptr<kit::HostKit> kit_;
  TSPMORVItem channel_;
  std::vector<std::string> screen_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SEND_SEND_FIXTURE_H_
