// Send path throughput end to end, against the raw limit of the same
// statements. Every iteration is a pair of runs, one right after the
// other, each on fresh databases seeded with N single-part messages and
// timed until all N are archived:
//
//   send path  the real workers (TSendThreadMORV, one channel, W threads)
//   raw limit  W threads, each running the plain statement loop on its own
//              connections (support/raw_send_loop.h)
//
// The machine is shared and its speed drifts by more than the difference
// being measured, so the two runs of a pair share the same moment and
// their ratio is reported per pair; the order within a pair alternates
// from one repetition to the next.
//
// SQLite always; PostgreSQL when MORV_PG_HOST and MORV_PG_PORT name a
// server. MORV_BENCH_MESSAGES sets N for every case (by default 1500 per
// worker on PostgreSQL, 4000 on SQLite), MORV_BENCH_REPETITIONS the pairs
// per case (7).
//
// The "_startup" cases move a single message with one worker (ten pairs):
// what starting costs, apart from moving messages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/raw_send_loop.h"
#include "support/send_run.h"
#include "support/send_workload.h"

namespace spmorv::bench {
namespace {

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// PostgreSQL scales with the workers, so each worker gets three batches of
// 500 there; SQLite takes one writer at a time, so N stays fixed, at eight
// batches of 500 (an equal share for 1, 2, 4 and 8 workers).
int Messages(Engine engine, int workers, int fixed) {
  if (fixed > 0) return fixed;
  return EnvNumber("MORV_BENCH_MESSAGES", engine == Engine::kPostgres ? 1500 * workers : 4000);
}
int Repetitions() { return EnvNumber("MORV_BENCH_REPETITIONS", 7); }
constexpr int kStartUpRepetitions = 10;

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
};

Run SendPathRun(Engine engine, int workers, int messages) {
  SendWorkload load(engine);
  load.SeedMessages(messages);
  const SendRunResult r = RunSendWorkers(load, workers, messages, 240);
  if (load.GatewayTexts() != messages || load.GatewayRecipients() != messages ||
      load.Unfinished() != 0 || r.archived != messages)
    throw std::runtime_error("the send path did not move every message exactly once");
  return {r.seconds, r.cpu_seconds};
}

Run RawLimitRun(Engine engine, int threads, int messages) {
  SendWorkload load(engine);
  load.SeedMessages(messages);
  std::vector<int64_t> moved(threads, 0);
  std::vector<std::string> errors(threads);
  const double cpu_start = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      try {
        moved[k] = RunRawSendLoop(load.platform(), load.gateway(), 7, k + 1);
      } catch (const std::exception& e) {
        errors[k] = e.what();
      }
    });
  }
  for (auto& t : pool) t.join();
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = ProcessCpuSeconds() - cpu_start;
  int64_t total = 0;
  for (int k = 0; k < threads; ++k) {
    if (!errors[k].empty()) throw std::runtime_error(errors[k]);
    total += moved[k];
  }
  if (total != messages || load.ArchivedParts() != messages)
    throw std::runtime_error("the raw loop did not move every message exactly once");
  return run;
}

// Which of the pair goes first: alternates per case from one repetition
// to the next (the repetitions of a case may be interleaved with others).
bool SendGoesFirst(const std::string& case_name) {
  static std::map<std::string, int> turns;
  return turns[case_name]++ % 2 == 0;
}

void BM_SendAgainstRaw(benchmark::State& state, Engine engine, int fixed_messages) {
  const int workers = static_cast<int>(state.range(0));
  const int messages = Messages(engine, workers, fixed_messages);
  for (auto _ : state) {
    try {
      Run send, raw;
      if (SendGoesFirst(std::string(EngineLabel(engine)) + "/" + std::to_string(workers) + "/" +
                        std::to_string(messages))) {
        send = SendPathRun(engine, workers, messages);
        raw = RawLimitRun(engine, workers, messages);
      } else {
        raw = RawLimitRun(engine, workers, messages);
        send = SendPathRun(engine, workers, messages);
      }
      state.SetIterationTime(send.seconds);
      state.counters["messages"] = messages;
      state.counters["msgs_per_s"] = messages / send.seconds;
      state.counters["raw_msgs_per_s"] = messages / raw.seconds;
      state.counters["ratio"] = raw.seconds / send.seconds;
      state.counters["client_cpu_us_per_msg"] = send.cpu_seconds * 1e6 / messages;
      state.counters["raw_client_cpu_us_per_msg"] = raw.cpu_seconds * 1e6 / messages;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void WorkerCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8);
  b->Iterations(1)->Repetitions(Repetitions())->UseManualTime()->Unit(benchmark::kMillisecond);
}

void StartUp(benchmark::internal::Benchmark* b) {
  b->ArgName("workers")->Arg(1);
  b->Iterations(1)->Repetitions(kStartUpRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_SendAgainstRaw, postgres, Engine::kPostgres, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_SendAgainstRaw, sqlite, Engine::kSqlite, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_SendAgainstRaw, postgres_startup, Engine::kPostgres, 1)->Apply(StartUp);
BENCHMARK_CAPTURE(BM_SendAgainstRaw, sqlite_startup, Engine::kSqlite, 1)->Apply(StartUp);

}  // namespace
}  // namespace spmorv::bench
