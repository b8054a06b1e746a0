/*
 * Runs one child at a time through fork and exec. The pid_ field is positive from a start until
 * the child is reaped, and signals go out only while it is.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace spmorv::soak {

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Start(const std::vector<std::string>& argv, const std::string& output) {
  if (Running()) throw std::runtime_error(argv[0] + " is still running");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and unflushed stdio buffers
    // that fork copied from the parent.
    _exit(127);
  }
  pid_ = pid;
  ++starts_;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  // With WNOHANG the call returns 0 while the child runs. Forgetting a reaped pid keeps later
  // signals from hitting a process that reuses the number.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool ChildProcess::Stop(int seconds) {
  if (!Running()) return true;
  kill(pid_, SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill();
  return false;
}

}  // namespace spmorv::soak
