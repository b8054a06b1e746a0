// A child process of the soak: started with its output in a file, killed
// with SIGKILL or asked to stop with SIGINT, and reaped.
#ifndef SPMORV_TESTS_SOAK_CHILD_PROCESS_H_
#define SPMORV_TESTS_SOAK_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace spmorv::soak {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv` (argv[0] a path) with stdout and stderr appended to
  // `output`. Raises std::runtime_error.
  void Start(const std::vector<std::string>& argv, const std::string& output);
  bool Running();  // reaps a child that has ended
  void Kill();     // SIGKILL and reap
  // SIGINT, then SIGKILL after `seconds`; true when it ended by itself.
  bool Stop(int seconds);
  int starts() const { return starts_; }

 private:
  pid_t pid_ = -1;
  int starts_ = 0;
};

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_CHILD_PROCESS_H_
