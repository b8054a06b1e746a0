/*
 * Formats one snapshot of the counters in memory, then creates a temporary file, writes and closes
 * it, and renames it to the target. A failure at any of these steps returns before the target is
 * touched, and a temporary file already created is unlinked. What a process killed in between
 * leaves behind is for RemoveStaleMetricsFiles.
 */
#include "metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "write_all.h"

namespace spmorv::host {
namespace {

// Names tried when the next temporary name is taken (by a file a killed
// process left, or by anything else).
constexpr int kTempNameTries = 16;

// Call it once per metric name, before its samples; samples that differ only in labels share one
// heading. The help text goes in unescaped, so it must hold no backslash or line break.
void Family(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Creates a temporary file of this process beside `path`; -1 with errno
// when none could be made.
int CreateTemp(const std::string& path, std::string* temp) {
  // Shared by all calls in the process, so each try gets a fresh number, also across threads.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
    *temp = ReplacementTempPath(path, CurrentProcessId(), counter.fetch_add(1));
    fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; other errors would just repeat. After 16 taken names
    // the result is -1 with errno EEXIST, and *temp holds the last name for the message.
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

std::string FormatMetrics(const RunMetrics& m) {
  std::string out;
  Family(&out, "morvhost_sent_total", "counter", "Message parts written to the gateway.");
  out += "morvhost_sent_total " + std::to_string(m.sent) + "\n";
  Family(&out, "morvhost_received_total", "counter", "Uplinks handed to the platform.");
  out += "morvhost_received_total " + std::to_string(m.received) + "\n";
  Family(&out, "morvhost_failed_total", "counter", "Failures counted by the receive workers.");
  out += "morvhost_failed_total " + std::to_string(m.failed) + "\n";
  Family(&out, "morvhost_side_running", "gauge", "1 while a worker of the side runs.");
  // Both sides are written even when stopped, as 0, so neither series disappears.
  out += std::string("morvhost_side_running{side=\"send\"} ") + (m.send_running ? "1" : "0") + "\n";
  out += std::string("morvhost_side_running{side=\"receive\"} ") + (m.receive_running ? "1" : "0") + "\n";
  Family(&out, "morvhost_restarts_total", "counter", "Restarts of a side that had stopped by itself.");
  out += "morvhost_restarts_total{side=\"send\"} " + std::to_string(m.send_restarts) + "\n";
  out += "morvhost_restarts_total{side=\"receive\"} " + std::to_string(m.receive_restarts) + "\n";
  Family(&out, "morvhost_log_lines_failed_total", "counter", "Service log lines that could not be written.");
  out += "morvhost_log_lines_failed_total " + std::to_string(m.log_lines_failed) + "\n";
  Family(&out, "morvhost_last_write_timestamp_seconds", "gauge", "When morvhost last wrote this file.");
  out += "morvhost_last_write_timestamp_seconds " + std::to_string(m.written_at) + "\n";
  return out;
}

bool WriteMetricsFile(const std::string& path, const RunMetrics& m, std::string* error) {
  // The collector reads *.prom only, so the temporary name is never read.
  std::string temp;
  const int fd = CreateTemp(path, &temp);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  // The mode given to open is cut by the umask, but fchmod is not. The && stops at the first
  // failure, so errno below belongs to that step.
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, FormatMetrics(m));
  int why = errno;
  // Some file systems report a failed write only at close, so its result counts too. An earlier
  // failure keeps its own reason in why.
  if (close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    *error = "cannot write " + temp + ": " + std::strerror(why);
    unlink(temp.c_str());
    return false;
  }
  // rename replaces the target in one step only within one file system, which is why the temporary
  // name is derived from path.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void RemoveStaleMetricsFiles(const std::string& path) { RemoveStaleReplacementFiles(path); }

}  // namespace spmorv::host
