#include "support/send_run.h"

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/host_kit.h"
#include "send/send_thread_morv.h"

namespace spmorv::bench {

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

SendRunResult RunSendWorkers(SendWorkload& load, int workers, int64_t messages,
                             int timeout_seconds,
                             const std::function<void(int64_t sent)>& progress) {
  kit::HostKit host(SendHostOptions(load.platform()));
  TSPMORVItem channel = load.Channel(7, workers);

  using Steady = std::chrono::steady_clock;
  const double cpu_start = ProcessCpuSeconds();
  const auto start = Steady::now();
  const auto deadline = start + std::chrono::seconds(timeout_seconds);
  std::vector<std::unique_ptr<TSendThreadMORV>> threads;
  for (int k = 1; k <= workers; ++k)
    threads.push_back(std::make_unique<TSendThreadMORV>(host.Context(), &channel, k));

  auto sent = [&] {
    int64_t sum = 0;
    for (const auto& t : threads) sum += t->SentCount();
    return sum;
  };
  // The in-memory count first (no load on the databases), then the
  // archive table, whose last call follows the last count by one call.
  // Waking every millisecond throughout cost the workers about 9% of
  // their speed on this machine: the watch sleeps 20 ms at a time and
  // turns to 1 ms steps only for the last 50 ms the rate so far predicts.
  auto last_progress = Steady::now();
  SendRunResult r;
  for (int64_t done = sent(); done < messages && Steady::now() < deadline; done = sent()) {
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0;
    const bool near_end = done == 0 || static_cast<double>(messages - done) < rate * 0.05;
    std::this_thread::sleep_for(std::chrono::milliseconds(near_end ? 1 : 20));
    if (progress && Steady::now() - last_progress >= std::chrono::milliseconds(100)) {
      last_progress = Steady::now();
      progress(sent());
      host.DrainScreen();
    }
  }
  while ((r.archived = load.ArchivedParts()) < messages && Steady::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  r.seconds = std::chrono::duration<double>(Steady::now() - start).count();
  r.cpu_seconds = ProcessCpuSeconds() - cpu_start;
  r.sent = sent();

  for (auto& t : threads) t->Terminate();  // idle workers notice within 1.2 s
  threads.clear();
  if (r.archived < messages)
    throw std::runtime_error("only " + std::to_string(r.archived) + " of " +
                             std::to_string(messages) + " messages archived in time");
  return r;
}

}  // namespace spmorv::bench
