/*
 * Keeps undo actions in a fixed static table and carries out the armed ones from a signal handler
 * or at exit. An EmergencySlot claims an entry, which goes from free to taken to armed, and an
 * atomic exchange back to taken makes sure that one pass alone acts on it. The handler reads the
 * command without a lock, so it has to be complete before Arm().
 */
#include "support/emergency_cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace spmorv::test {

namespace {

constexpr int kSlots = 16;
constexpr int kWords = 8;
constexpr int kWordBytes = 64;

enum SlotState : int { kFree, kTaken, kArmed };

// Fixed arrays, since a signal handler must not allocate; argv points into `words`, so the
// caller's strings need not outlive SetCommand.
struct Slot {
  std::atomic<int> state{kFree};
  char words[kWords][kWordBytes] = {};
  char* argv[kWords] = {};
  pid_t pids[kMaxEmergencyPids] = {};
  std::atomic<size_t> pid_count{0};
};

Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                            SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Same index as kSignals, so OnSignal can find the handler to put back.
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Only async-signal-safe calls from here on.
void UndoArmed() {
  for (Slot& slot : g_slots) {
    int armed = kArmed;
    // Claims the entry, so a later signal or the atexit pass skips it.
    if (!slot.state.compare_exchange_strong(armed, kTaken)) continue;
    for (size_t i = 0, n = slot.pid_count.load(); i < n; ++i) kill(slot.pids[i], SIGCONT);
    if (slot.argv[0] != nullptr) {
      pid_t child = fork();
      if (child == 0) {
        execv(slot.argv[0], slot.argv);
        // _exit rather than exit, which would run the atexit handlers, UndoArmed among them, again
        // in the child.
        _exit(127);
      }
      if (child > 0) {
        int status = 0;
        // Waits so that the undoing is finished before this process ends; an interrupted wait is
        // retried.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
}

void OnSignal(int sig) {
  int saved_errno = errno;
  UndoArmed();
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    // Restored before the raise below, which would otherwise lead back into this handler.
    if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  errno = saved_errno;
  // A fault signal comes back by itself when the instruction runs again,
  // now to the handler before ours; others are raised once more.
  if (sig != SIGSEGV && sig != SIGBUS && sig != SIGFPE && sig != SIGILL) raise(sig);
}

void InstallOnce() {
  static std::once_flag once;
  // A second installation would record OnSignal itself as the previous handler.
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
      struct sigaction action;
      std::memset(&action, 0, sizeof(action));
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, &g_previous[i]);
    }
    std::atexit(UndoArmed);
  });
}

}  // namespace

EmergencySlot::EmergencySlot() {
  InstallOnce();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kTaken)) {
      index_ = i;
      Slot& slot = g_slots[i];
      // A reused entry may still hold its former holder's command and pids.
      slot.argv[0] = nullptr;
      slot.pid_count = 0;
      return;
    }
  }
  throw std::runtime_error("too many faults in force at once");
}

EmergencySlot::~EmergencySlot() { g_slots[index_].state.store(kFree); }

void EmergencySlot::SetCommand(const char* const* argv) {
  Slot& slot = g_slots[index_];
  int n = 0;
  for (; argv[n] != nullptr; ++n) {
    // Leaves room for the closing null pointer: with 8 entries, a word at index 7 is refused. A
    // word of 63 bytes still fits with its terminator.
    if (n + 1 >= kWords || std::strlen(argv[n]) >= kWordBytes) {
      throw std::runtime_error("emergency command too long");
    }
    std::strcpy(slot.words[n], argv[n]);
    slot.argv[n] = slot.words[n];
  }
  slot.argv[n] = nullptr;
}

void EmergencySlot::AddPid(pid_t pid) {
  Slot& slot = g_slots[index_];
  size_t n = slot.pid_count.load();
  if (n >= kMaxEmergencyPids) throw std::runtime_error("too many processes");
  slot.pids[n] = pid;
  slot.pid_count.store(n + 1);  // published after the pid is in place
}

void EmergencySlot::ClearPids() { g_slots[index_].pid_count.store(0); }

void EmergencySlot::Arm() { g_slots[index_].state.store(kArmed); }

void EmergencySlot::Disarm() {
  int armed = kArmed;
  // Changes the state only if it is still armed, so an entry already claimed by UndoArmed is left
  // alone.
  g_slots[index_].state.compare_exchange_strong(armed, kTaken);
}

}  // namespace spmorv::test
