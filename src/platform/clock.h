// The one seam through which the library reads the time and waits.
//
// Everything that looks at the local date and time, measures an interval or
// sleeps goes through Clock(). The shipped library always uses the real
// clock; tests install a VirtualClock (tests/support) so that waits of
// seconds or minutes run in virtual time.
#ifndef SPMORV_PLATFORM_CLOCK_H_
#define SPMORV_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>

namespace spmorv {

// A broken-down local date and time.
struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Local wall-clock date and time.
  virtual LocalDateTime Now() = 0;
  // Milliseconds on a monotonic scale with an arbitrary origin.
  virtual int64_t MonotonicMs() = 0;
  // Blocks the calling thread for `ms` milliseconds (0 or less: no wait).
  virtual void SleepMs(int64_t ms) = 0;
};

// The process-wide clock: the real one unless a test replaced it.
ClockSource& Clock();

// Installs `clock` (not owned) as the process-wide clock; nullptr restores
// the real clock. For tests only; never called by the library itself.
void SetClockForTesting(ClockSource* clock);

// The real clock, usable directly where a component must not be virtualised.
ClockSource& RealClock();

// The same time of day `days` days later (earlier when negative), by the
// proleptic Gregorian calendar.
LocalDateTime AddDays(const LocalDateTime& t, int days);

// Formats used by the log and the shaping code.
std::string FormatDateYmd(const LocalDateTime& t);          // yyyymmdd
std::string FormatDateIso(const LocalDateTime& t);          // yyyy-mm-dd
std::string FormatTimeHmsz(const LocalDateTime& t);         // hhmmsszzz
std::string FormatLogStamp(const LocalDateTime& t);         // [yyyy-mm-dd hh:mm:ss]_

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_CLOCK_H_
