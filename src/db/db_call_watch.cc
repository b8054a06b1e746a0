#include "db/db_call_watch.h"

namespace spmorv {
namespace {

// Numbers are never reused, so a watcher that remembers a number cannot
// mistake a later call (of any connection at the same address) for it.
std::atomic<uint64_t> g_next_call{1};

}  // namespace

TDbCallScope::TDbCallScope(TDbCallWatch& watch) : watch_(watch) {
  if (watch_.depth_++ == 0)
    watch_.current_.store(g_next_call.fetch_add(1, std::memory_order_relaxed),
                          std::memory_order_release);
}

TDbCallScope::~TDbCallScope() {
  if (--watch_.depth_ == 0) watch_.current_.store(0, std::memory_order_release);
}

}  // namespace spmorv
