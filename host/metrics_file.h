// The counters of a run in the Prometheus text exposition format, for a
// node exporter's textfile collector: written to a temporary file beside
// the target and renamed over it, so a reader never sees half a file.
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
};

std::string FormatMetrics(const RunMetrics& m);

// False with the reason in *error; the old file is then left as it was.
bool WriteMetricsFile(const std::string& path, const RunMetrics& m, std::string* error);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_METRICS_FILE_H_
