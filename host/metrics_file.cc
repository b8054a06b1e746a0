#include "metrics_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace spmorv::host {
namespace {

void Family(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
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
  out += std::string("morvhost_side_running{side=\"send\"} ") + (m.send_running ? "1" : "0") + "\n";
  out += std::string("morvhost_side_running{side=\"receive\"} ") + (m.receive_running ? "1" : "0") + "\n";
  Family(&out, "morvhost_restarts_total", "counter", "Restarts of a side that had stopped by itself.");
  out += "morvhost_restarts_total{side=\"send\"} " + std::to_string(m.send_restarts) + "\n";
  out += "morvhost_restarts_total{side=\"receive\"} " + std::to_string(m.receive_restarts) + "\n";
  return out;
}

bool WriteMetricsFile(const std::string& path, const RunMetrics& m, std::string* error) {
  // The collector reads *.prom only, so the temporary name is never read.
  const std::string temp = path + ".tmp";
  const std::string text = FormatMetrics(m);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_errno = errno;
  if (close(fd) != 0 || !written) {
    *error = "cannot write " + temp + ": " + std::strerror(written ? errno : write_errno);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace spmorv::host
