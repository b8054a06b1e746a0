/*
 * Starts morvhost as a child process for the host tests and collects what it writes and how it
 * ends. The blocking runs and BackgroundMorvhost both go through FullArgs and Spawn, which point
 * the child's output at a file the parent opened. The text is read back from that file and not
 * through a pipe, so a long output cannot block the child. A blocking run reaps the child before
 * it reads the file; BackgroundMorvhost keeps the pid until Wait or the destructor reaps it.
 */
#include "morvhost_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/morv_config.h"
#include "support/temp_dir.h"

namespace spmorv::test {
namespace {

std::vector<std::string> FullArgs(const std::vector<std::string>& args) {
  std::vector<std::string> all = {MORVHOST_PATH, "--lib", SPMORV_PLUGIN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// `screen_fd` is standard output, or `out_fd` when negative; with
// `journal` JOURNAL_STREAM names `out_fd`'s file.
pid_t Spawn(const std::vector<std::string>& args, int out_fd, int screen_fd = -1, bool journal = false) {
  // The pointers borrow the strings of `args`, which must live until execv. The list is built
  // before the fork, so the child allocates nothing for it, and ends in the null that execv needs.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string stream;
  struct stat st {};
  if (journal && fstat(out_fd, &st) == 0) stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 makes copies without close-on-exec, so these stay open in morvhost while the O_CLOEXEC
    // originals close at execv.
    dup2(screen_fd >= 0 ? screen_fd : out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    if (!stream.empty()) setenv("JOURNAL_STREAM", stream.c_str(), 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the flush of stdio buffers copied from the test
    // process, which could print their text twice.
    _exit(127);
  }
  return pid;
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

MorvhostOutcome RunMorvhostWith(const std::vector<std::string>& args, bool closed_screen, bool journal) {
  TempDir dir;
  const std::string file = dir.File("output");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int screen[2] = {-1, -1};
  // The read end is closed before the fork, so no reader exists and a write to the screen fails
  // with EPIPE or raises SIGPIPE.
  if (closed_screen && pipe2(screen, O_CLOEXEC) == 0) close(screen[0]);
  MorvhostOutcome outcome;
  const pid_t pid = Spawn(FullArgs(args), fd, screen[1], journal);
  close(fd);
  if (screen[1] >= 0) close(screen[1]);
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid) outcome.status = StatusOf(raw);
  outcome.output = ReadFileOrEmpty(file);
  return outcome;
}

}  // namespace

void WriteChannels(const std::string& ini, const std::string& gateway, bool send, bool receive, int count) {
  TSPMORVConfig config(ini);
  for (int n = 1; n <= count; ++n) {
    TSPMORVItem* c = config.List().Add();
    c->PipeNO = n;
    c->PipeName = "c" + std::to_string(n);
    c->ConnStr = gateway;
    c->UseSend = send;
    c->UseReceive = receive;
    c->SendThreadCnt = 1;
    c->SendMobile = c->SendUnicome = c->SendTelecom = true;
    c->FetchCnt = 500;
    c->FetchSep = 0;  // an idle send worker looks again after a second, not a minute
    c->ProductID = 401;
    c->SendType = 1;
    c->UpSMSSeq.store(0);
  }
  config.Save();
}

MorvhostOutcome RunMorvhost(const std::vector<std::string>& args) { return RunMorvhostWith(args, false, false); }

MorvhostOutcome RunMorvhostUnderJournal(const std::vector<std::string>& args) {
  return RunMorvhostWith(args, false, true);
}

MorvhostOutcome RunMorvhostWithClosedScreen(const std::vector<std::string>& args) {
  return RunMorvhostWith(args, true, false);
}

bool FileEventuallyHas(const std::string& path, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ReadFileOrEmpty(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

BackgroundMorvhost::BackgroundMorvhost(const std::vector<std::string>& args, const std::string& output_file)
    : output_file_(output_file) {
  const int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = Spawn(FullArgs(args), fd);
  close(fd);
}

BackgroundMorvhost::~BackgroundMorvhost() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string BackgroundMorvhost::Output() const { return ReadFileOrEmpty(output_file_); }

bool BackgroundMorvhost::WaitForOutput(const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (Output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int BackgroundMorvhost::Wait(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (pid_ > 0) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // The child is reaped and its number may be used again; -1 keeps Signal and the destructor
      // from reaching another process.
      pid_ = -1;
      return StatusOf(raw);
    }
    // A child still running at the deadline keeps its pid_, so a later Wait, Signal or the
    // destructor can still act on it.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

void BackgroundMorvhost::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

}  // namespace spmorv::test
