// Send path throughput end to end, against the raw limit of the same
// statements. Each run seeds fresh databases with N single-part messages
// and measures, in wall time, until all N are archived:
//
//   BM_SendPath  the real workers (TSendThreadMORV, one channel, W threads)
//   BM_RawLimit  W threads, each running the plain statement loop on its
//                own connections (support/raw_send_loop.h)
//
// SQLite always; PostgreSQL when MORV_PG_HOST and MORV_PG_PORT name a
// server. MORV_BENCH_MESSAGES sets N for every case (by default 1500 per
// worker on PostgreSQL, 4000 on SQLite), MORV_BENCH_REPETITIONS the runs
// per case (5).
//
// The "_startup" cases move a single message with one worker (ten runs):
// what starting costs, apart from moving messages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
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
int Repetitions() { return EnvNumber("MORV_BENCH_REPETITIONS", 5); }
constexpr int kStartUpRepetitions = 10;

void Report(benchmark::State& state, int messages, double seconds, double cpu_seconds) {
  state.SetIterationTime(seconds);
  state.counters["messages"] = messages;
  state.counters["msgs_per_s"] = messages / seconds;
  state.counters["client_cpu_us_per_msg"] = cpu_seconds * 1e6 / messages;
}

void BM_SendPath(benchmark::State& state, Engine engine, int fixed_messages) {
  const int workers = static_cast<int>(state.range(0));
  const int messages = Messages(engine, workers, fixed_messages);
  for (auto _ : state) {
    try {
      SendWorkload load(engine);
      load.SeedMessages(messages);
      const SendRunResult r = RunSendWorkers(load, workers, messages, 240);
      if (load.GatewayTexts() != messages || load.GatewayRecipients() != messages ||
          load.Unfinished() != 0 || r.archived != messages) {
        state.SkipWithError("the run did not move every message exactly once");
        return;
      }
      Report(state, messages, r.seconds, r.cpu_seconds);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void BM_RawLimit(benchmark::State& state, Engine engine, int fixed_messages) {
  const int threads = static_cast<int>(state.range(0));
  const int messages = Messages(engine, threads, fixed_messages);
  for (auto _ : state) {
    try {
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
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = ProcessCpuSeconds() - cpu_start;
      int64_t total = 0;
      for (int k = 0; k < threads; ++k) {
        if (!errors[k].empty()) {
          state.SkipWithError(errors[k].c_str());
          return;
        }
        total += moved[k];
      }
      if (total != messages || load.ArchivedParts() != messages) {
        state.SkipWithError("the loop did not move every message exactly once");
        return;
      }
      Report(state, messages, seconds, cpu);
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

BENCHMARK_CAPTURE(BM_SendPath, postgres, Engine::kPostgres, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_RawLimit, postgres, Engine::kPostgres, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_SendPath, sqlite, Engine::kSqlite, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_RawLimit, sqlite, Engine::kSqlite, 0)->Apply(WorkerCounts);
BENCHMARK_CAPTURE(BM_SendPath, postgres_startup, Engine::kPostgres, 1)->Apply(StartUp);
BENCHMARK_CAPTURE(BM_RawLimit, postgres_startup, Engine::kPostgres, 1)->Apply(StartUp);
BENCHMARK_CAPTURE(BM_SendPath, sqlite_startup, Engine::kSqlite, 1)->Apply(StartUp);
BENCHMARK_CAPTURE(BM_RawLimit, sqlite_startup, Engine::kSqlite, 1)->Apply(StartUp);

}  // namespace
}  // namespace spmorv::bench
