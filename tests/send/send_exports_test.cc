// The send exports of the real plug-in, loaded with dlopen and driven in
// the host's order, on real databases and the real clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "config/morv_config.h"
#include "send_fixture.h"
#include "spmorv/spmorv.h"

namespace spmorv {
namespace {

using test::Eventually;

class SendExportsTest : public test::SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    if (IsSkipped()) return;
    // The plug-in runs on the real clock; the fixture's virtual one only
    // serves this process's own code.
    TSPMORVConfig config(home_.File("MORV.ini"));
    config.List().Add()->Assign(channel_);
    config.Save();
    setenv("MORV_HOME", home_.path().c_str(), 1);
    handle_ = dlopen(SPMORV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    unsetenv("MORV_HOME");
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
    SendFixture::TearDown();
  }

  template <typename F>
  F* Export(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

  test::TempDir home_;
  void* handle_ = nullptr;
};

TEST_P(SendExportsTest, HostDrivesStartStopAndFreeInItsOrder) {
  Seed("[tsms_sendwait]\nc_mobile | c_content | c_segment\n"
       "13800138000 | one | 0\n13800138001 | two | 0\n13800138002 | three | 0\n");
  auto start = Export<void(THostContext*)>("StartSPMORVSendThread");
  auto starting = Export<SPMORV_BOOL()>("SPMORVSendThreadIsStarting");
  auto free_start = Export<void()>("FreeSPMORVSendThreadStartingThread");
  auto is_run = Export<SPMORV_BOOL()>("SPMORVSendThreadIsRun");
  auto count = Export<int32_t()>("GetSPMORVSendCount");
  auto stop = Export<void()>("StopSPMORVSendThread");
  auto free_side = Export<void()>("FreeSPMORVSendThread");

  EXPECT_EQ(starting(), 0);
  start(kit_->Context());
  EXPECT_EQ(starting(), 1);  // the start thread pauses half a second per worker
  ASSERT_TRUE(Eventually([&] { return starting() == 0; }));
  free_start();
  EXPECT_EQ(is_run(), 1);
  ASSERT_TRUE(Eventually([&] { return count() == 3; }));

  free_side();  // a worker runs: nothing happens
  EXPECT_EQ(is_run(), 1);
  stop();
  ASSERT_TRUE(Eventually([&] { return is_run() == 0; }));
  free_side();
  EXPECT_EQ(is_run(), 0);
  EXPECT_EQ(count(), 3) << "the last total outlives the manager";

  start(kit_->Context());
  EXPECT_EQ(count(), 0) << "a new start counts from 0";
  ASSERT_TRUE(Eventually([&] { return starting() == 0; }));
  free_start();
  stop();
  ASSERT_TRUE(Eventually([&] { return is_run() == 0; }));
  free_side();
  EXPECT_EQ(Unfinished(), 0);
}

SPMORV_FOR_EACH_ENGINE(SendExportsTest);

}  // namespace
}  // namespace spmorv
