/*
 * Takes the library's log lines off a pipe on a thread of its own and appends them to the current
 * log file, rolling to a new one when a line calls for it. Start opens the file, makes the pipe,
 * starts the thread and last points the kit at the write end; Stop undoes this in reverse. Between
 * the two, file_ and the failure state belong to the thread alone, so they need no lock. Only
 * failed_lines_ is atomic, because FailedLines may be called from another thread.
 */
#include "log_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/log_file.h"
#include "console.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "write_all.h"

namespace spmorv::host {
namespace {

constexpr char kCurrentName[] = "SmsService.log";
constexpr std::size_t kTailBytes = 64 * 1024;  // enough for the last lines
constexpr int kPipeBytes = 1 << 20;            // room for a burst while the disk is slow
constexpr int64_t kReopenPauseMs = 10000;      // between two tries at a file that would not open
constexpr int64_t kLineCountResetEvery = 1000000;

char* CopyText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The fields are malloc memory that the destructor releases with free, so a new value must come
// from CopyText.
void SetText(char** field, const std::string& s) {
  std::free(*field);
  *field = CopyText(s);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "yyyymmdd" of a line that starts with the time stamp "[yyyy-mm-dd ".
std::string StampDate(const char* p, std::size_t n) {
  // The length test comes first, so the fixed positions are never read past the end. "[2024-05-17
  // 08:00:00" gives "20240517".
  if (n < 12 || p[0] != '[' || p[5] != '-' || p[8] != '-' || p[11] != ' ') return "";
  for (int i : {1, 2, 3, 4, 6, 7, 9, 10})
    if (!IsDigit(p[i])) return "";
  return std::string(p + 1, 4) + std::string(p + 6, 2) + std::string(p + 9, 2);
}

}  // namespace

// Creating and renaming files in a folder takes both write and search permission, hence the two
// access bits. An empty dir fails in stat and comes back as "no such folder".
std::string LogFolderProblem(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return errno == ENOENT ? "no such folder" : std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

std::string DayHeldBy(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  std::string day;
  if (fstat(fd, &st) == 0) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    const std::size_t from = size > kTailBytes ? size - kTailBytes : 0;
    // An empty file or a failed pread leaves n at 0 or -1; the search is then skipped and the
    // modification date decides.
    std::vector<char> tail(size - from);
    const ssize_t n = pread(fd, tail.data(), tail.size(), static_cast<off_t>(from));
    // The last line that starts with a time stamp, searching backwards.
    for (ssize_t i = n - 1; i >= 0 && day.empty(); --i) {
      // When the tail starts inside the file, its first byte may be the middle of a line, so it
      // counts as a line start only if from is 0. A file of 100000 bytes is read from offset
      // 34464.
      const bool line_start = i == 0 ? from == 0 : tail[static_cast<std::size_t>(i) - 1] == '\n';
      if (line_start)
        day = StampDate(tail.data() + i, static_cast<std::size_t>(n - i));
    }
    if (day.empty()) {
      struct tm local {};
      const time_t modified = st.st_mtime;
      if (localtime_r(&modified, &local) != nullptr) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        day = buf;
      }
    }
  }
  close(fd);
  return day;
}

// Both texts start as heap copies of "", so SetText and the destructor can free them even if Start
// never ran.
LogSink::LogSink() {
  file_.Header.Host = kit::KitFunctions();
  file_.LogDir = CopyText("");
  file_.CurDate = CopyText("");
}

LogSink::~LogSink() {
  Stop();
  CloseFile(file_.Handle);
  std::free(file_.LogDir);
  std::free(file_.CurDate);
}

bool LogSink::Start(kit::HostKit& kit, const kit::HostOptions& options, std::string* error) {
  const std::string& dir = options.log_dir;
  const std::string problem = LogFolderProblem(dir);
  if (!problem.empty()) {
    *error = "log-dir " + dir + ": " + problem;
    return false;
  }
  SetText(&file_.LogDir, dir);
  file_.RenameOnRoll = options.rename_on_roll ? 1 : 0;
  file_.Daily = options.daily ? 1 : 0;
  file_.MaxLines = options.max_lines;
  const std::string today = FormatDateYmd(Clock().Now());
  const std::string current = dir + "/" + kCurrentName;
  const std::string held = DayHeldBy(current);
  if (file_.Daily != 0 && file_.RenameOnRoll != 0 && (held.empty() || held == today)) {
    // Today's file (or none): go on writing it.
    file_.Handle = OpenFileForAppend(current);
  } else {
    // A file of an earlier day is closed under that day's name.
    SetText(&file_.CurDate, held.empty() ? today : held);
    // Whether the open worked is read from Handle below. Clearing errno keeps a stale value from
    // DayHeldBy out of the message; if it is still 0 there, EIO is reported.
    errno = 0;
    OpenNewFile(&file_);
  }
  // RollIfDue compares each line's day with CurDate, so it must name today once the earlier file
  // is closed.
  SetText(&file_.CurDate, today);
  if (file_.Handle <= 0) {
    *error = "cannot open the service log in " + dir + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }

  int fds[2];
  // Close-on-exec matters for the write end: a copy held by a started program would keep Run from
  // seeing the end of the pipe. If this fails, kit_ is still null, so Stop does nothing and the
  // destructor closes the log file.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make the service log's pipe: ") + std::strerror(errno);
    return false;
  }
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // best effort; the default holds 64 KiB
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // kit_ and the descriptors are set before the thread starts, since it uses them without a lock.
  kit_ = &kit;
  thread_ = std::thread([this] { Run(); });
  CloseFile(kit.RouteLogLines(write_fd_));
  return true;
}

// The kit is detached before the write end is closed, or the library could write to a closed or
// reused descriptor. Closing it lets Run read what is left and then get 0, which ends the thread;
// the read end must stay open until the join. A second call finds kit_ null and returns.
void LogSink::Stop() {
  if (kit_ == nullptr) return;
  kit_->RouteLogLines(0);
  close(write_fd_);
  write_fd_ = -1;
  thread_.join();
  close(read_fd_);
  read_fd_ = -1;
  kit_ = nullptr;
}

void LogSink::Run() {
  std::string pending;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    const ssize_t n = read(read_fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    // A read may end anywhere, so an unfinished line waits in pending. After "a\r\nb\r" the line
    // "a\r\n" is written and "b\r" kept; a following "\n" completes it.
    for (std::size_t end; (end = pending.find("\r\n", start)) != std::string::npos; start = end + 2)
      WriteOneLine(pending.substr(start, end + 2 - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) WriteOneLine(pending);
}

// Asks the system for the open file's name, as OpenNewFile may have picked another than
// kCurrentName. readlink adds no terminating zero, so the length comes from n.
std::string LogSink::CurrentPath() const {
  if (file_.Handle > 0) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(file_.Handle);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  }
  return std::string(file_.LogDir) + "/" + kCurrentName;
}

// The roll-over of the log modes, dated by the line's own time stamp so
// that a line of 23:59:59 stays in its day's file.
bool LogSink::RollIfDue(const std::string& line) {
  if (file_.Daily != 0) {
    std::string day = StampDate(line.data(), line.size());
    if (day.empty()) day = FormatDateYmd(Clock().Now());
    if (day == file_.CurDate) return false;
    OpenNewFile(&file_);  // still sees the old CurDate: the closed file's name
    SetText(&file_.CurDate, day);
    return true;
  }
  // Reached only when Daily is 0. The test runs before the write: with MaxLines 3 and LineCount 3,
  // the waiting line becomes the first of the new file.
  if (file_.LineCount < file_.MaxLines) return false;
  OpenNewFile(&file_);
  return true;
}

void LogSink::WriteOneLine(const std::string& line) {
  // This counter is for the library's writer, whose count lives in the kit; file_.LineCount below
  // is separate and drives the roll-over here.
  if (++lines_since_reset_ >= kLineCountResetEvery) {
    kit_->ResetLogLineCount();
    lines_since_reset_ = 0;
  }
  const int64_t now = Clock().MonotonicMs();
  // A roll has just tried to open a file, so the pause starts now; otherwise a failed roll would
  // be tried again at once for the same line. The monotonic clock keeps the pause right when the
  // system time is changed.
  if (RollIfDue(line)) next_reopen_ms_ = now + kReopenPauseMs;
  if (file_.Handle <= 0 && now >= next_reopen_ms_) {
    OpenNewFile(&file_);
    next_reopen_ms_ = now + kReopenPauseMs;
  }
  bool written = false;
  int why = EBADF;
  if (file_.Handle > 0) {
    // A write cut short (a full disk) is taken back: no torn line.
    const off_t end = lseek(file_.Handle, 0, SEEK_END);
    written = WriteAll(file_.Handle, line.data(), line.size());
    // Saved before ftruncate can overwrite errno.
    why = errno;
    if (!written && end >= 0 && ftruncate(file_.Handle, end) != 0) {
      // The torn part stays; the next line still starts on its own.
    }
  }
  ++file_.LineCount;
  if (written) {
    if (failing_) {
      failing_ = false;
      ErrorLine(Priority::kInfo, "the service log " + CurrentPath() + " is written again; " +
                                     std::to_string(failed_lines_.load() - failing_since_count_) +
                                     " lines were lost");
    }
    return;
  }
  if (!failing_) {
    failing_ = true;
    // Taken before this line is added to the total, so the first lost line is included: from 5 to
    // 8 failed lines, the later message reports 3.
    failing_since_count_ = failed_lines_.load();
    ErrorLine(Priority::kError, "cannot write the service log " + CurrentPath() + ": " + std::strerror(why) +
                                    "; its lines are lost until a write works again");
  }
  failed_lines_.fetch_add(1);
}

}  // namespace spmorv::host
