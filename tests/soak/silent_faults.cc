#include "silent_faults.h"

#include <algorithm>

namespace spmorv::soak {
namespace {

// What the workers' error lines say, in the host's UTF-8: a stall the
// watchdog saw, or a failed statement, test or reconnect. (The serial's
// lost-connection line names the worker without its tag; its connection
// test follows at once, with the tag.)
const char* const kErrorMarks[] = {reinterpret_cast<const char*>(u8"没有响应"),
                                   reinterpret_cast<const char*>(u8"出错"),
                                   reinterpret_cast<const char*>(u8"失败")};

}  // namespace

const char* SilentKindName(SilentKind kind) {
  switch (kind) {
    case SilentKind::kHung: return "hung";
    case SilentKind::kBlackHole: return "black_hole";
    case SilentKind::kRestartBehindDrop: return "restart_behind_drop";
    case SilentKind::kReadOnlyPlatform: return "read_only_platform";
    case SilentKind::kReadOnlyGateway: return "read_only_gateway";
  }
  return "?";
}

void NoticeWatch::Begin(SteadyTime start) {
  start_ = start;
  partial_.clear();
  noticed_.clear();
}

void NoticeWatch::Feed(const std::string& text, SteadyTime now) {
  partial_ += text;
  std::size_t end;
  while ((end = partial_.find('\n')) != std::string::npos) {
    const std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    bool error = false;
    for (const char* mark : kErrorMarks) error = error || line.find(mark) != std::string::npos;
    if (!error) continue;
    for (const std::string& tag : tags_) {
      if (line.find(tag) != std::string::npos && noticed_.count(tag) == 0)
        noticed_[tag] = std::chrono::duration<double, std::milli>(now - start_).count();
    }
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace spmorv::soak
