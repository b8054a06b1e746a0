/*
 * Scans Linux's process status file for two figures in kB; a figure stays 0 when the file or its
 * line is absent.
 */
#include "support/resident_memory.h"

#include <fstream>
#include <string>

namespace spmorv::bench {

ResidentMemory ReadResidentMemory() {
  ResidentMemory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoll skips the leading blanks and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kb = std::stoll(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.hwm_kb = std::stoll(line.substr(6));
  }
  return m;
}

}  // namespace spmorv::bench
