/*
 * Watches database connections from a thread of its own and logs when a call hangs or statements
 * are refused for longer than a bound, and again when that ends. In each round Execute gets the
 * current calls from walk_, Look compares them with the state kept per connection, and the
 * returned reports go to the log. Repeated looks at the same stall add no further lines.
 */
#include "common/stall_watchdog.h"

#include <algorithm>
#include <exception>
#include <set>

#include "common/gbk_format.h"
#include "common/service_log.h"
#include "platform/clock.h"
#include "platform/env_setting.h"
#include "platform/text_encoding.h"

namespace spmorv {

const char kStallSecondsVariable[] = "MORV_DB_STALL_SECONDS";

int ConfiguredStallSeconds() {
  return static_cast<int>(IntegerSetting(kStallSecondsVariable, 10, 1, 86400, kDefaultStallSeconds));
}

void AddWorkerCalls(const std::string& tag, const TDbCallWatch& platform,
                    const TDbCallWatch& gateway, std::vector<WatchedCall>* calls) {
  // The watch's address is the key of the tracker's state, so it must stay the same from look to
  // look.
  calls->push_back({&platform, tag, WorkerDatabase::kPlatform, platform.CallInProgress(),
                    platform.RefusalsInARow()});
  calls->push_back({&gateway, tag, WorkerDatabase::kGateway, gateway.CallInProgress(),
                    gateway.RefusalsInARow()});
}

namespace {

std::string DatabaseName(WorkerDatabase database) {
  return database == WorkerDatabase::kPlatform ? Gbk(u8"客服数据库") : Gbk(u8"SP数据库");
}

// A negative time counts as 0, and fractions are cut off: 2999 ms gives 2.
int WholeSeconds(int64_t ms) { return static_cast<int>(std::max<int64_t>(ms, 0) / 1000); }

}  // namespace

// A call counts as hanging while its number stays the same. Time runs from the look that first saw
// the number, not from the call's start. With a bound of 30000 ms, a call first seen at 1000 is
// reported at the first look from 31000 on; if its number has changed at 43000, the closing report
// says 42 seconds.
std::vector<TStallTracker::Report> TStallTracker::Look(int64_t now_ms,
                                                       const std::vector<WatchedCall>& calls) {
  std::vector<Report> reports;
  // States of connections not seen in this look are erased below, without a closing report.
  std::set<const void*> seen;
  for (const WatchedCall& c : calls) {
    seen.insert(c.connection);
    State& s = states_[c.connection];
    if (c.call != s.call) {
      if (s.reported)
        reports.push_back({false, GbkFormat(u8"%s%s调用已返回，历时%d秒", c.tag.c_str(),
                                            DatabaseName(c.database).c_str(),
                                            WholeSeconds(now_ms - s.since_ms))});
      s.call = c.call;
      s.since_ms = now_ms;
      s.reported = false;
    } else if (c.call != 0 && !s.reported && now_ms - s.since_ms >= bound_ms_) {
      s.reported = true;
      reports.push_back({true, GbkFormat(u8"%s%s已%d秒没有响应，数据库调用仍未返回", c.tag.c_str(),
                                         DatabaseName(c.database).c_str(),
                                         WholeSeconds(now_ms - s.since_ms))});
    }
    LookAtRefusals(now_ms, c, s, &reports);
  }
  // Connections of workers that are gone.
  for (auto it = states_.begin(); it != states_.end();)
    it = seen.count(it->first) != 0 ? std::next(it) : states_.erase(it);
  return reports;
}

// Times a run of refusals from the first look that sees a count above 0; refused_since_ms is
// negative while there is none. A count back at 0 ends the run, with a closing report only if the
// run had been reported.
void TStallTracker::LookAtRefusals(int64_t now_ms, const WatchedCall& c, State& s,
                                   std::vector<Report>* reports) {
  if (c.refusals > 0) {
    if (s.refused_since_ms < 0) {
      s.refused_since_ms = now_ms;
    } else if (!s.refusal_reported && now_ms - s.refused_since_ms >= bound_ms_) {
      s.refusal_reported = true;
      reports->push_back({true, GbkFormat(u8"%s%s已%d秒拒绝执行语句（连续%d次），稍后重试",
                                          c.tag.c_str(), DatabaseName(c.database).c_str(),
                                          WholeSeconds(now_ms - s.refused_since_ms), c.refusals)});
    }
  } else if (s.refused_since_ms >= 0) {
    if (s.refusal_reported)
      reports->push_back({false, GbkFormat(u8"%s%s已恢复执行语句，拒绝历时%d秒", c.tag.c_str(),
                                           DatabaseName(c.database).c_str(),
                                           WholeSeconds(now_ms - s.refused_since_ms))});
    s.refused_since_ms = -1;
    s.refusal_reported = false;
  }
}

TStallWatchdog::TStallWatchdog(TLogMgr* log, Walk walk, int stall_seconds)
    : log_(log),
      walk_(std::move(walk)),
      tracker_(static_cast<int64_t>(stall_seconds) * 1000),
      // Several looks per bound, and a prompt end when the manager goes.
      step_ms_(std::clamp<int64_t>(static_cast<int64_t>(stall_seconds) * 1000 / 8, 50, 250)) {
  // Started last, because the thread uses the members set up above.
  Start();
}

TStallWatchdog::~TStallWatchdog() {
  Terminate();
  // The thread must have ended before the members it uses are destroyed. The wait can last for a
  // walk in progress plus one sleep of step_ms_.
  WaitFor();
}

void TStallWatchdog::Execute() {
  ClockSource& clock = RealClock();
  while (!Terminated()) {
    try {
      // The walk holds the manager's lock; the reports are made after it.
      for (const TStallTracker::Report& r : tracker_.Look(clock.MonotonicMs(), walk_())) {
        if (r.stalled) {
          LogError(log_, r.text);
        } else {
          LogInfo(log_, r.text);
        }
      }
    } catch (const std::exception&) {
      // A look that fails (no memory) is simply made again.
    }
    clock.SleepMs(step_ms_);
  }
}

}  // namespace spmorv
