// morvhost as a test runs it: a real process, its standard output and
// error in one text, its exit status.
#ifndef SPMORV_TESTS_HOST_MORVHOST_PROCESS_H_
#define SPMORV_TESTS_HOST_MORVHOST_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace spmorv::test {

struct MorvhostOutcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string output;
};

// MORV.ini with `count` channels, numbered from 1 and named c1, c2...,
// all on `gateway`.
void WriteChannels(const std::string& ini, const std::string& gateway, bool send, bool receive,
                   int count = 1);

// Runs morvhost (with --lib of the plug-in under test) and waits for it.
MorvhostOutcome RunMorvhost(const std::vector<std::string>& args);

// The same, as under the journal: JOURNAL_STREAM names the output file.
MorvhostOutcome RunMorvhostUnderJournal(const std::vector<std::string>& args);

// The same with its standard output a pipe that nobody reads (closed at
// once); the output holds standard error only.
MorvhostOutcome RunMorvhostWithClosedScreen(const std::vector<std::string>& args);

// Polls the file (real time) until it holds `text`.
bool FileEventuallyHas(const std::string& path, const std::string& text, int seconds);

// A morvhost that runs beside the test, its output in a file.
class BackgroundMorvhost {
 public:
  BackgroundMorvhost(const std::vector<std::string>& args, const std::string& output_file);
  ~BackgroundMorvhost();  // SIGKILL if it still runs
  BackgroundMorvhost(const BackgroundMorvhost&) = delete;
  BackgroundMorvhost& operator=(const BackgroundMorvhost&) = delete;

  pid_t pid() const { return pid_; }
  std::string Output() const;
  // Polls the output (real time) until it holds `text`.
  bool WaitForOutput(const std::string& text, int seconds);
  // Waits for the end; the exit status, or -1 when it did not end in time
  // or ended by a signal.
  int Wait(int seconds);
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  std::string output_file_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_HOST_MORVHOST_PROCESS_H_
