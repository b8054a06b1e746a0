#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace spmorv {
namespace {

class SystemClock final : public ClockSource {
 public:
  LocalDateTime Now() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return t;
  }

  int64_t MonotonicMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SystemClock& TheSystemClock() {
  // Never destroyed: workers may still ask for the time while the process
  // shuts down.
  static SystemClock* clock = new SystemClock;
  return *clock;
}

std::atomic<ClockSource*> g_override{nullptr};

}  // namespace

ClockSource& RealClock() { return TheSystemClock(); }

ClockSource& Clock() {
  ClockSource* c = g_override.load(std::memory_order_acquire);
  return c != nullptr ? *c : TheSystemClock();
}

void SetClockForTesting(ClockSource* clock) {
  g_override.store(clock, std::memory_order_release);
}

std::string FormatDateYmd(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatDateIso(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string FormatTimeHmsz(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", t.hour % 100, t.minute % 100,
                t.second % 100, t.millisecond % 1000);
  return buf;
}

std::string FormatLogStamp(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.year % 10000,
                t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

}  // namespace spmorv
