// The service log's file, written by the host. The library writes each
// line to the host's log writer (TLogFile.Handle); here that handle is a
// pipe, and a thread of the host takes the lines off it and writes them to
// SmsService.log and its successors by the roll-over rules of the log
// mode. So the host sees every failed write: a line is written whole or
// not at all, one error line says when writes start failing and one when
// they work again, and the lines lost are counted.
#ifndef SPMORV_HOST_LOG_SINK_H_
#define SPMORV_HOST_LOG_SINK_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "kit/host_kit.h"
#include "spmorv/host_abi.h"

namespace spmorv::host {

// Why `dir` cannot hold the service log ("no such folder", "not a
// folder", the system's reason); empty when it can.
std::string LogFolderProblem(const std::string& dir);

// The day (yyyymmdd) a service log file holds: the date of its last
// time-stamped line, or else the date it was last modified; empty when
// the file does not exist.
std::string DayHeldBy(const std::string& path);

class LogSink {
 public:
  LogSink();
  ~LogSink();  // detaches the library, writes what is left, closes the file
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Opens the first file in options.log_dir and routes the kit's log
  // lines here. A SmsService.log left from an earlier day is first renamed
  // after the day it holds; one of today is appended to. False with one
  // line in *error when the folder or the file cannot be used.
  bool Start(kit::HostKit& kit, const kit::HostOptions& options, std::string* error);
  // Detaches the kit and writes the lines still in the pipe.
  void Stop();

  int64_t FailedLines() const { return failed_lines_.load(); }

 private:
  void Run();
  void WriteOneLine(const std::string& line);
  bool RollIfDue(const std::string& line);
  std::string CurrentPath() const;

  kit::HostKit* kit_ = nullptr;
  TLogFile file_{};  // the host's own writer: its files and roll-over
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread thread_;
  std::atomic<int64_t> failed_lines_{0};
  bool failing_ = false;
  int64_t failing_since_count_ = 0;
  int64_t next_reopen_ms_ = 0;
  int64_t lines_since_reset_ = 0;
};

}  // namespace spmorv::host

#endif  // SPMORV_HOST_LOG_SINK_H_
