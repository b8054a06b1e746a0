/*
 * Lines are built by JournalLine and written straight to the descriptor under one process-wide
 * mutex, so lines from different threads cannot mix. InitConsole sets the per-stream journal flags
 * that the writers read; before it runs, lines carry no prefix.
 */
#include "console.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "write_all.h"

namespace spmorv::host {
namespace {

struct ConsoleState {
  std::mutex mutex;
  bool stdout_journal = false;
  bool stderr_journal = false;
  bool stdout_closed = false;
};

ConsoleState& State() {
  static ConsoleState* state = new ConsoleState;  // used by threads until exit
  return *state;
}

}  // namespace

std::string JournalLine(bool journal, Priority priority, const std::string& line) {
  if (!journal) return line + "\n";
  // For example, kWarning with "low disk" gives "<4>low disk" and a line end.
  return "<" + std::to_string(static_cast<int>(priority)) + ">" + line + "\n";
}

bool StreamIsJournal(const char* journal_stream, int fd) {
  if (journal_stream == nullptr) return false;
  unsigned long long dev = 0, ino = 0;
  char tail = 0;
  // The %c catches trailing text: "8:1234" converts two fields and passes, while "8:1234x"
  // converts three and "8" one, so both are refused.
  if (std::sscanf(journal_stream, "%llu:%llu%c", &dev, &ino, &tail) != 2) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

void InitConsole() {
  // A closed screen is seen as EPIPE on the write, never as a signal.
  signal(SIGPIPE, SIG_IGN);
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const char* stream = std::getenv("JOURNAL_STREAM");
  s.stdout_journal = StreamIsJournal(stream, STDOUT_FILENO);
  s.stderr_journal = StreamIsJournal(stream, STDERR_FILENO);
}

void ScreenLine(Priority priority, const std::string& line) {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stdout_closed) return;
  // Lines printed elsewhere with stdio go first.
  std::fflush(stdout);
  // Only EPIPE ends screen output for good; after another failure the next line is still tried.
  if (!WriteAll(STDOUT_FILENO, JournalLine(s.stdout_journal, priority, line)) && errno == EPIPE)
    s.stdout_closed = true;
}

void ErrorLine(Priority priority, const std::string& line) {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::fflush(stderr);
  // The result is ignored and no closed flag is kept, so later error lines are still tried.
  WriteAll(STDERR_FILENO, JournalLine(s.stderr_journal, priority, "morvhost: " + line));
}

bool ScreenClosed() {
  ConsoleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stdout_closed;
}

}  // namespace spmorv::host
