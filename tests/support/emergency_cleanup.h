// Undoing a test's faults on every way out of the process: the holders'
// destructors on a normal end, and here, for a process ended by a signal
// (a crash, ctest's timeout, an interrupt) or by exit(), the same undoing
// done with async-signal-safe calls only.
//
// A holder takes a slot, fills it, arms it before the fault is put in
// force and disarms it once the fault is undone.
#ifndef SPMORV_TESTS_SUPPORT_EMERGENCY_CLEANUP_H_
#define SPMORV_TESTS_SUPPORT_EMERGENCY_CLEANUP_H_

#include <sys/types.h>

#include <cstddef>

namespace spmorv::test {

inline constexpr size_t kMaxEmergencyPids = 256;

class EmergencySlot {
 public:
  // Installs the handlers on first use. Raises std::runtime_error when
  // every slot is taken.
  EmergencySlot();
  ~EmergencySlot();  // disarms
  EmergencySlot(const EmergencySlot&) = delete;
  EmergencySlot& operator=(const EmergencySlot&) = delete;

  // What to undo, set while disarmed: a program to run (argv, at most 7
  // words of at most 63 bytes) and processes to send SIGCONT.
  void SetCommand(const char* const* argv);
  // Adds a process to send SIGCONT; safe while armed.
  void AddPid(pid_t pid);
  void ClearPids();  // while disarmed
  void Arm();
  void Disarm();

 private:
  int index_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_EMERGENCY_CLEANUP_H_
