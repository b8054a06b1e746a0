// The screen entries of a host kit's log as (colour, text without stamp).
#ifndef SPMORV_TESTS_SUPPORT_LOG_LINES_H_
#define SPMORV_TESTS_SUPPORT_LOG_LINES_H_

#include <string>
#include <utility>
#include <vector>

#include "kit/host_kit.h"

namespace spmorv::test {

using LogLine = std::pair<int32_t, std::string>;

inline std::vector<LogLine> TakeScreen(kit::HostKit& kit) {
  std::vector<LogLine> lines;
  for (const kit::ScreenEntry& e : kit.DrainScreen()) {
    size_t stamp = e.content.find("] ");
    lines.emplace_back(e.color,
                       stamp == std::string::npos ? e.content : e.content.substr(stamp + 2));
  }
  return lines;
}

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_LOG_LINES_H_
