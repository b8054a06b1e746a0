/*
 * Reports who holds the home folder, as read by ReadFolderHolder, then prints the metrics file if
 * one is named. The report goes to out; only a failure to read the holder goes to err, and it ends
 * the command early.
 */
#include "status_command.h"

#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "folder_lock.h"
#include "host_text.h"

namespace spmorv::host {
namespace {

std::string LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The samples of a metrics file, one per line, without its comments.
void PrintMetrics(const std::string& path, std::FILE* out) {
  std::string text, why;
  if (!ReadWholeFileWithReason(path, &text, &why)) {
    std::fprintf(out, "metrics %s: cannot be read: %s\n", path.c_str(), why.c_str());
    return;
  }
  // A failed stat only drops the "written" time from the heading; the samples already read are
  // still printed.
  struct stat st;
  const bool dated = stat(path.c_str(), &st) == 0;
  std::fprintf(out, "metrics %s%s:\n", path.c_str(),
               dated ? (" (written " + LocalTime(st.st_mtime) + ")").c_str() : "");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] != '#') std::fprintf(out, "  %s\n", line.c_str());
}

}  // namespace

int RunStatusCommand(const std::string& home, const std::string& metrics_file, std::FILE* out,
                     std::FILE* err) {
  FolderHolder holder;
  std::string error;
  if (!ReadFolderHolder(home, &holder, &error)) {
    std::fprintf(err, "morvhost: %s\n", error.c_str());
    return 1;
  }
  // Another morvhost command may hold the folder: the report names it, but it counts as not
  // running, so the status is 3.
  const bool running = holder.held && holder.command == "run";
  if (!holder.held) {
    std::fprintf(out, "not running: no morvhost holds %s\n", home.c_str());
  } else {
    std::fprintf(out, "%s: 'morvhost %s' holds %s (process %s) since %s\n", running ? "running" : "not running",
                 holder.command.empty() ? "?" : holder.command.c_str(), home.c_str(),
                 holder.pid.empty() ? "?" : holder.pid.c_str(),
                 holder.since != 0 ? LocalTime(holder.since).c_str() : "?");
  }
  // A metrics file that cannot be read prints a line but does not change the exit status.
  if (!metrics_file.empty()) PrintMetrics(metrics_file, out);
  return running ? 0 : 3;
}

}  // namespace spmorv::host
