// The counters of a run in the Prometheus text exposition format, for a
// node exporter's textfile collector: written to a temporary file of its
// own beside the target and renamed over it, so a reader never sees half a
// file.
#ifndef SPMORV_HOST_METRICS_FILE_H_
#define SPMORV_HOST_METRICS_FILE_H_

#include <cstdint>
#include <string>

namespace spmorv::host {

struct RunMetrics {
  int64_t sent = 0;      // over the whole run, restarts included
  int64_t received = 0;
  int64_t failed = 0;
  bool send_running = false;
  bool receive_running = false;
  int32_t send_restarts = 0;
  int32_t receive_restarts = 0;
  int64_t log_lines_failed = 0;  // service log lines that could not be written
  int64_t written_at = 0;        // seconds since the epoch of this write
};

std::string FormatMetrics(const RunMetrics& m);

// False with the reason in *error; the old file is then left as it was.
// The file is readable by everyone (0644) whatever the umask: the collector
// runs as another user. A temporary file is only ever created, never
// opened when it exists, so nothing planted beside the target is written
// through.
bool WriteMetricsFile(const std::string& path, const RunMetrics& m, std::string* error);

// Removes the temporary files that a killed morvhost left beside `path`.
void RemoveStaleMetricsFiles(const std::string& path);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_METRICS_FILE_H_
