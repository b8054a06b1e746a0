// Which call into the driver a connection is inside, readable from any
// thread.
//
// A call that can block on the server (connecting, running a statement,
// reading its results) is wrapped in a TDbCallScope on the thread that
// owns the connection. Another thread (a manager's stall watchdog) reads
// CallInProgress() to see that the owner has been inside one call for a
// long time: the number stays the same for as long as that call lasts.
// Nothing here can interrupt the call.
#ifndef SPMORV_DB_DB_CALL_WATCH_H_
#define SPMORV_DB_DB_CALL_WATCH_H_

#include <atomic>
#include <cstdint>

namespace spmorv {

class TDbCallWatch {
 public:
  TDbCallWatch() = default;
  TDbCallWatch(const TDbCallWatch&) = delete;
  TDbCallWatch& operator=(const TDbCallWatch&) = delete;

  // The number of the call in progress, unique in the process; 0 while
  // the connection is not inside a call.
  uint64_t CallInProgress() const { return current_.load(std::memory_order_acquire); }

  // Statements the server refused for a while in a row (a read-only or
  // full database, a lock: common/transient_error.h), as the owner notes
  // them; 0 again once a statement went through.
  int32_t RefusalsInARow() const { return refusals_.load(std::memory_order_relaxed); }
  void NoteRefused() { refusals_.fetch_add(1, std::memory_order_relaxed); }
  void NoteWentThrough() {
    if (refusals_.load(std::memory_order_relaxed) != 0) refusals_.store(0, std::memory_order_relaxed);
  }

 private:
  friend class TDbCallScope;
  std::atomic<uint64_t> current_{0};
  std::atomic<int32_t> refusals_{0};
  int depth_ = 0;  // the owning thread's nesting; only it touches this
};

// Marks the lifetime of one call on the owning thread. Nested scopes count
// as the outermost call.
class TDbCallScope {
 public:
  explicit TDbCallScope(TDbCallWatch& watch);
  ~TDbCallScope();
  TDbCallScope(const TDbCallScope&) = delete;
  TDbCallScope& operator=(const TDbCallScope&) = delete;

 private:
  TDbCallWatch& watch_;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_CALL_WATCH_H_
