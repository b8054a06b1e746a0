// The receive path: the cost of one polling pass of 50 uplink rows, and of
// its pieces.
//
//   BM_ReceivePass    the real worker (TReceiveThreadMORV) on a virtual
//                     clock in manual mode: each iteration adds 50 rows,
//                     advances the clock past the 3 s pause and times the
//                     pass until the worker sleeps again (routing, doUp,
//                     50 saves of MORV.ini); "unsaved": the same with no
//                     configuration object installed, so nothing is saved
//   BM_FiftySaves     50 TSPMORVConfig::Save of a MORV.ini of three channels
//   BM_RawPassStatements  the poll statement and 50 doUp calls alone, with
//                     the values routing gives (computed beforehand)
//   BM_FiftyRoutings  50 RouteUplink calls alone
//
// SQLite always; PostgreSQL when MORV_PG_HOST and MORV_PG_PORT name a
// server. MORV.ini lives in a temporary folder under /tmp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "config/morv_config.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "kit/host_kit.h"
#include "receive/receive_thread_morv.h"
#include "receive/uplink_routing.h"
#include "support/receive_workload.h"
#include "support/sample_stats.h"
#include "support/virtual_clock.h"

namespace spmorv::bench {
namespace {

using test::Engine;
using Steady = std::chrono::steady_clock;

constexpr int kRows = 50;
constexpr int kPasses = 30;
const LocalDateTime kStart{2026, 12, 22, 10, 0, 0, 0};

double Since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

template <typename Done>
bool WaitFor(Done done, int seconds = 60) {
  const auto deadline = Steady::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

// Runs `pass` once per iteration, after `untimed` has prepared it, times it
// on the steady clock (manual time) and reports the samples. A pass that
// answers false has called SkipWithError: the run ends there, unreported.
template <typename Untimed, typename Pass>
bool TimePasses(benchmark::State& state, Untimed untimed, Pass pass) {
  SampleStats stats;
  for (auto _ : state) {
    untimed();
    const auto start = Steady::now();
    if (!pass()) return false;
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    stats.Add(seconds);
  }
  stats.Report(state);
  return true;
}

template <typename Pass>
bool TimePasses(benchmark::State& state, Pass pass) {
  return TimePasses(state, [] {}, pass);
}

// Runs one benchmark's body; an error skips the benchmark with its text.
template <typename Body>
void Guarded(benchmark::State& state, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    SetTheConfig(nullptr);
    state.SkipWithError(e.what());
  }
}

// The file holds the mark of the last row handled.
bool MarkSaved(ReceiveWorkload& load, int32_t last) {
  TSPMORVConfig reread(load.Config().IniPath());
  return reread.List().Count() == 3 && reread.List().Items(0)->UpSMSSeq.load() == last;
}

void BM_ReceivePass(benchmark::State& state, Engine engine, bool saves) {
  Guarded(state, [&] {
    test::VirtualClock clock(kStart, test::VirtualClock::Mode::kManual);
    test::ScopedClock scoped(&clock);
    ReceiveWorkload load(engine, kStart);
    if (saves) SetTheConfig(&load.Config());
    kit::HostOptions o;
    o.platform_connection = load.platform();
    o.user_name = "operator";
    kit::HostKit host(o);

    // The first pass (connections, first statements) is not timed.
    load.AddUplinks(0, kRows);
    auto worker = std::make_unique<TReceiveThreadMORV>(host.Context(), &load.ReceivingChannel());
    auto handled = [&] { return int64_t{worker->UpCount()} + worker->FailCount(); };
    if (!WaitFor([&] { return handled() == kRows && clock.Sleepers() == 1; })) {
      state.SkipWithError("the first pass did not end");
      return;
    }
    int32_t last = kRows;
    const bool passed = TimePasses(
        state,
        [&] {
          host.DrainScreen();
          load.AddUplinks(last, kRows);
          last += kRows;
        },
        [&] {
          clock.Advance(3000);
          if (WaitFor([&] { return handled() == last && clock.Sleepers() == 1; })) return true;
          state.SkipWithError("a pass did not end");
          return false;
        });
    const int32_t failed = worker->FailCount();
    worker->Terminate();
    clock.Advance(3000);
    worker.reset();
    SetTheConfig(nullptr);
    if (!passed) return;
    if (load.ReceivingChannel().UpSMSSeq.load() != last || (saves && !MarkSaved(load, last))) {
      state.SkipWithError("the progress mark did not follow every row");
      return;
    }
    state.counters["failed_rows"] = failed;
  });
}

void BM_FiftySaves(benchmark::State& state) {
  Guarded(state, [&] {
    ReceiveWorkload load(Engine::kSqlite, kStart);
    TSPMORVItem& channel = load.ReceivingChannel();
    int32_t seq = 0;
    TimePasses(state, [&] {
      for (int i = 0; i < kRows; ++i) {
        channel.UpSMSSeq.store(++seq);
        load.Config().Save();
      }
      return true;
    });
  });
}

void BM_RawPassStatements(benchmark::State& state, Engine engine) {
  Guarded(state, [&] {
    ReceiveWorkload load(engine, kStart);
    load.AddUplinks(0, kRows);
    TDbConnection& platform = load.PlatformConnection();
    TDbConnection& gateway = load.GatewayConnection();
    std::vector<TUplinkRoute> routes;
    for (int k = 1; k <= kRows; ++k) {
      const Uplink u = UplinkMix(k);
      routes.push_back(RouteUplink(platform, u.mobile, u.text));
    }
    TDbQuery poll(gateway);
    TDbStoredProc do_up(platform, "pkg_sms_up.doUp");
    poll.SetPrepared(true);  // as the worker runs them
    do_up.SetPrepared(true);
    const std::string poll_sql = gateway.Dialect().LimitRowsSql(
        "select numseqid,datlastsend,vc2srcmobile,vc2content from tlv_deliver_kestrovan "
        "where numseqid > ? order by numseqid",
        kRows);
    TimePasses(state, [&] {
      poll.Close();
      poll.SetSql(poll_sql);
      poll.AddInt32(0);
      poll.Open();
      for (int k = 0; !poll.Eof(); poll.Next(), ++k) {
        const TUplinkRoute& r = routes[k];
        do_up.Close();
        do_up.ClearParameters();
        do_up.AddInputString("p_orcontent", 4000, poll.AsString("vc2content"));
        do_up.AddInputString("p_mobile", 50, poll.AsString("vc2srcmobile"));
        do_up.AddInputString("p_content", 4000, r.content);
        do_up.AddInputString("p_type", 10, std::to_string(r.credential_form));
        do_up.AddInputString("p_acco", 100, r.account);
        do_up.AddInputString("p_pass", 100, r.password);
        do_up.AddInputString("p_taskcode", 500, r.task_code);
        do_up.AddInputString("p_dummycode", 100, r.dummy_code);
        do_up.AddInputString("p_param", 4000, r.parameter);
        do_up.AddInputString("p_pipe", 10, "20");
        do_up.AddInputString("p_childpipe", 100, "11");
        do_up.AddInputString("p_user", 200, "operator");
        do_up.AddInputString("p_halltype", 200, r.hall_type);
        do_up.Execute();
      }
      return true;
    });
  });
}

void BM_FiftyRoutings(benchmark::State& state, Engine engine) {
  Guarded(state, [&] {
    ReceiveWorkload load(engine, kStart);
    TDbConnection& platform = load.PlatformConnection();
    TimePasses(state, [&] {
      for (int k = 1; k <= kRows; ++k) {
        const Uplink u = UplinkMix(k);
        benchmark::DoNotOptimize(RouteUplink(platform, u.mobile, u.text));
      }
      return true;
    });
  });
}

void Passes(benchmark::internal::Benchmark* b) {
  b->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_ReceivePass, postgres, Engine::kPostgres, true)->Apply(Passes);
BENCHMARK_CAPTURE(BM_ReceivePass, sqlite, Engine::kSqlite, true)->Apply(Passes);
BENCHMARK_CAPTURE(BM_ReceivePass, postgres_unsaved, Engine::kPostgres, false)->Apply(Passes);
BENCHMARK_CAPTURE(BM_ReceivePass, sqlite_unsaved, Engine::kSqlite, false)->Apply(Passes);
BENCHMARK(BM_FiftySaves)->Apply(Passes);
BENCHMARK_CAPTURE(BM_RawPassStatements, postgres, Engine::kPostgres)->Apply(Passes);
BENCHMARK_CAPTURE(BM_RawPassStatements, sqlite, Engine::kSqlite)->Apply(Passes);
BENCHMARK_CAPTURE(BM_FiftyRoutings, postgres, Engine::kPostgres)->Apply(Passes);
BENCHMARK_CAPTURE(BM_FiftyRoutings, sqlite, Engine::kSqlite)->Apply(Passes);

}  // namespace
}  // namespace spmorv::bench
