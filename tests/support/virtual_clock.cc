/*
 * Keeps two simulated times, a wall clock and a monotonic count, as millisecond totals behind one
 * mutex. A sleep either adds its length to both at once or blocks until Advance has carried the
 * monotonic count to its wake time. Setting the wall clock leaves the monotonic count alone, so it
 * wakes no sleeper.
 */
#include "support/virtual_clock.h"

#include <algorithm>
#include <ctime>

namespace spmorv::test {
namespace {

int64_t ToMs(const LocalDateTime& t) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // The wall clock is kept as if it were UTC, so no daylight-saving jump
  // ever shifts it.
#if defined(_WIN32)
  return static_cast<int64_t>(_mkgmtime(&tm)) * 1000 + t.millisecond;
#else
  return static_cast<int64_t>(timegm(&tm)) * 1000 + t.millisecond;
#endif
}

LocalDateTime FromMs(int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &secs);
#else
  gmtime_r(&secs, &tm);
#endif
  LocalDateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

}  // namespace

VirtualClock::VirtualClock(LocalDateTime start, Mode mode) : mode_(mode), wall_ms_(ToMs(start)) {}

LocalDateTime VirtualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FromMs(wall_ms_);
}

int64_t VirtualClock::MonotonicMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mono_ms_;
}

void VirtualClock::SleepMs(int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A zero or negative sleep returns before any counter changes, so it gets no number.
  if (ms <= 0) return;
  slept_ms_ += ms;
  if (mode_ == Mode::kAutoAdvance) {
    ++sleeps_begun_;
    mono_ms_ += ms;
    wall_ms_ += ms;
    advanced_.notify_all();
    return;
  }
  // Measured on the monotonic count, so SetNow cannot move it: a sleep of 300 begun at 200 wakes
  // at 500.
  const int64_t wake = mono_ms_ + ms;
  ++sleepers_;
  const uint64_t number = ++sleeps_begun_;
  sleeping_.push_back({number, ms});
  // The wait gives up the mutex, which lets Advance in; the predicate sends a sleeper back when
  // the step was too short.
  advanced_.wait(lock, [&] { return mono_ms_ >= wake; });
  // Looked up by number, because other sleeps may have left the list meanwhile and lengths may
  // repeat.
  sleeping_.erase(std::find_if(sleeping_.begin(), sleeping_.end(),
                               [&](const Sleep& s) { return s.number == number; }));
  --sleepers_;
}

void VirtualClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  mono_ms_ += ms;
  wall_ms_ += ms;
  advanced_.notify_all();
}

void VirtualClock::SetNow(const LocalDateTime& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  wall_ms_ = ToMs(t);
}

int64_t VirtualClock::TotalSleptMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_ms_;
}

std::vector<VirtualClock::Sleep> VirtualClock::Sleeping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeping_;
}

uint64_t VirtualClock::SleepsBegun() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_begun_;
}

int VirtualClock::Sleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleepers_;
}

}  // namespace spmorv::test
