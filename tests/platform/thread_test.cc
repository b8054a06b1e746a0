/*
 * Runs small thread bodies to check how starting, stopping, waiting and destruction work together.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace spmorv {
namespace {

class LoopThread : public TThread {
 public:
  // Waiting here, before the derived part is destroyed, keeps passes and Execute usable until the
  // body ends. A started loop must be terminated first, or this blocks forever.
  ~LoopThread() override { WaitFor(); }
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) passes.fetch_add(1);
  }
};

class ThrowingThread : public TThread {
 public:
  ~ThrowingThread() override { WaitFor(); }

 protected:
  void Execute() override { throw std::runtime_error("body failed"); }
};

TEST(ThreadTest, TerminateEndsTheBodyAndWaitReturns) {
  LoopThread t;
  EXPECT_FALSE(t.Finished());
  t.Start();
  // Waits for one pass, so Terminate meets a loop that is already running.
  while (t.passes.load() == 0) {
  }
  t.Terminate();
  t.WaitFor();
  t.WaitFor();  // a second wait is harmless
  EXPECT_TRUE(t.Finished());
}

TEST(ThreadTest, AnEscapingErrorEndsTheBodyQuietly) {
  ThrowingThread t;
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

TEST(ThreadTest, NeverStartedThreadDestroysCleanly) { LoopThread t; }

}  // namespace
}  // namespace spmorv
