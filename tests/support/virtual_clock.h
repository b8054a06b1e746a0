// A clock for tests: time passes only when the test (or a sleeper, in
// auto-advance mode) says so, so waits of minutes run at once.
#ifndef SPMORV_TESTS_SUPPORT_VIRTUAL_CLOCK_H_
#define SPMORV_TESTS_SUPPORT_VIRTUAL_CLOCK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace spmorv::test {

class VirtualClock : public ClockSource {
 public:
  enum class Mode {
    kAutoAdvance,  // a sleep moves the clock forward by its length at once
    kManual,       // a sleep blocks until Advance() has moved past its end
  };

  explicit VirtualClock(LocalDateTime start = {2026, 12, 22, 9, 30, 0, 0},
                        Mode mode = Mode::kAutoAdvance);

  LocalDateTime Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int64_t ms) override;

  void Advance(int64_t ms);
  // Moves the wall clock to `t` (forward or back); monotonic time is kept.
  void SetNow(const LocalDateTime& t);
  // Sum of all sleeps requested so far, in milliseconds.
  int64_t TotalSleptMs();
  // Threads blocked in SleepMs (manual mode).
  int Sleepers();
  // The sleeps those threads are blocked in: the number of the sleep (they
  // count from 1 in the order they began) and its length.
  struct Sleep {
    uint64_t number;
    int64_t ms;
  };
  std::vector<Sleep> Sleeping();
  // How many sleeps have begun so far.
  uint64_t SleepsBegun();

 private:
  std::mutex mutex_;
  std::condition_variable advanced_;
  Mode mode_;
  int64_t wall_ms_;  // milliseconds since 1970 of the local wall clock
  int64_t mono_ms_ = 0;
  int64_t slept_ms_ = 0;
  int sleepers_ = 0;
  std::vector<Sleep> sleeping_;
  uint64_t sleeps_begun_ = 0;
};

// Installs a clock for the lifetime of the scope.
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource* clock) { SetClockForTesting(clock); }
  ~ScopedClock() { SetClockForTesting(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_VIRTUAL_CLOCK_H_
