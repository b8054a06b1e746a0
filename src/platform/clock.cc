/*
 * Serves local time, elapsed milliseconds and sleeping from the system's clocks, and does date
 * arithmetic and formatting on the broken-down result. Clock() prefers an installed override and
 * otherwise gives the shared real clock; RealClock() skips the override. Wall time can jump when
 * it is adjusted, so intervals come from the steady clock. AddDays turns a date into a day count
 * and back, which spares it any handling of month lengths and leap years.
 */
#include "platform/clock.h"
#include "platform/no_destructor.h"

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
    // Local time changes (a new day, a clock change) only from one second
    // to the next: a thread asking again within the same second reuses its
    // last conversion.
    thread_local std::time_t cached_secs = -1;
    thread_local std::tm cached_tm{};
    if (secs != cached_secs) {
#if defined(_WIN32)
      localtime_s(&cached_tm, &secs);
#else
      localtime_r(&secs, &cached_tm);
#endif
      cached_secs = secs;
    }
    const std::tm& tm = cached_tm;
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // Before 1970 the remainder is negative: -250 becomes 750, within 0..999.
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
  static NoDestructor<SystemClock> clock;
  return *clock.get();
}

std::atomic<ClockSource*> g_override{nullptr};

}  // namespace

ClockSource& RealClock() { return TheSystemClock(); }

ClockSource& Clock() {
  // Acquire pairs with the release in SetClockForTesting, so a thread that sees the pointer also
  // sees the finished clock behind it.
  ClockSource* c = g_override.load(std::memory_order_acquire);
  return c != nullptr ? *c : TheSystemClock();
}

void SetClockForTesting(ClockSource* clock) {
  g_override.store(clock, std::memory_order_release);
}

namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so the leap day comes last. 2024-03-01 has era 5, yoe 24, doy 0 and
  // doe 8766, giving 730485 + 8766 - 719468 = 19783.
  y -= m <= 2;
  // Rounds down for negative years too: year -1 belongs to era -1, which keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365. For day 19782, doe 8765 gives yoe 23,
  // doy 365 and mp 11: 29 February, whose year then goes up by one to 2024.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

}  // namespace

LocalDateTime AddDays(const LocalDateTime& t, int days) {
  LocalDateTime out = t;
  CivilFromDays(DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) + days,
                &out.year, &out.month, &out.day);
  return out;
}

std::string FormatDateYmd(const LocalDateTime& t) {
  char buf[16];
  // The remainders hold each field to its width: year 12024 prints as 2024.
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
