// How long a restart of the database server holds up each send worker, as
// the host runs the send side: the plug-in loaded from its file, CHANNELS
// channels of WORKERS workers each in MORV.ini, StartSPMORVSendThread with
// the host kit's context, messages arriving at a steady pace (40 a second)
// and the server restarted (a fast stop, then a start) ROUNDS times.
//
//   restart_pause [--rounds N] [--channels C] [--workers W] [--backlog B]
//                 [--failover S]
//
// Defaults: 3 rounds, 2 channels, 2 workers each, no backlog. With a
// backlog, B more messages wait just before each restart, so that the
// workers are in the middle of their batches when the server goes down
// (at 40 a second they spend most of their time waiting for the next).
// With --failover the databases live on a primary with a synchronous
// standby, every connection string names both, and the one round is a
// fail-over: the primary dies (an immediate stop) and the standby is
// promoted S seconds later. Every worker's progress is
// seen in the platform database itself: a trigger of the run's own records
// each row the fetch takes, with the worker's channel and number, the
// server's time and the server's start time. A worker's seconds without
// progress in a round run from its last take on the old server to its
// first take on the restarted one; the restart's own length (stop to
// started) is the anchor. Prints one line of JSON per round, and a last
// one with the messages and how many were archived and sent (once each;
// the exit status is 1 otherwise).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/morv_config.h"
#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "spmorv/spmorv.h"
#include "support/plugin_send_side.h"
#include "support/send_workload.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"
#include "support/work_feeder.h"

namespace spmorv::bench {
namespace {

using Steady = std::chrono::steady_clock;

constexpr char kTakeLog[] =
    "create table bench_take (l_takerpipe integer, c_threadno varchar(10), d_at timestamptz, "
    "d_server timestamptz);"
    "create function bench_take_log() returns trigger language plpgsql as $$ begin "
    "if new.c_state = '1' and new.d_taketime is distinct from old.d_taketime then "
    "insert into bench_take values (new.l_takerpipe, new.c_threadno, clock_timestamp(), "
    "pg_postmaster_start_time()); end if; return new; end $$;"
    "create trigger bench_take after update on tsms_sendwait for each row "
    "execute function bench_take_log();";

struct Options {
  int rounds = 3;
  int channels = 2;
  int workers = 2;
  int backlog = 0;
  int failover_s = -1;  // < 0: restarts
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (key == "--rounds") o.rounds = value;
    else if (key == "--channels") o.channels = value;
    else if (key == "--workers") o.workers = value;
    else if (key == "--backlog") o.backlog = value;
    else if (key == "--failover") o.failover_s = value;
    else throw std::invalid_argument("unknown option " + key);
  }
  if (o.rounds <= 0 || o.channels <= 0 || o.workers <= 0 || o.backlog < 0)
    throw std::invalid_argument("bad numbers");
  if (o.failover_s >= 0) o.rounds = 1;
  return o;
}

// Rows of a two-column query ("worker", seconds), or nothing while the
// server does not answer.
std::map<std::string, double> PerWorker(const std::string& platform, const std::string& sql) {
  std::map<std::string, double> out;
  try {
    TDbConnection conn(platform);
    conn.SetLoginTimeout(2);
    TDbQuery q(conn);
    q.SetSql(sql);
    for (q.Open(); !q.Eof(); q.Next()) {
      const std::string seconds = q.AsString(1);
      out[q.AsString(0)] = seconds.empty() ? -1 : std::atof(seconds.c_str());
    }
  } catch (const DbError&) {
  }
  return out;
}

std::string ServerStart(const std::string& platform) {
  TDbConnection conn(platform);
  TDbQuery q(conn);
  q.SetSql("select cast(pg_postmaster_start_time() as varchar(40))");
  q.Open();
  return q.AsString(0);
}

int Run(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const int workers = o.channels * o.workers;
  test::PrivateServer server;
  const test::PostgresServer pg = server.server();
  test::TestDatabases dbs(test::Engine::kPostgres, &pg);
  {
    TDbConnection conn(dbs.platform());
    conn.ExecDirect(kTakeLog);
  }
  std::unique_ptr<test::PrivateServer> standby;
  std::string platform = dbs.platform(), gateway = dbs.gateway();
  if (o.failover_s >= 0) {
    standby = test::PrivateServer::StandbyOf(server, /*synchronous=*/true);
    platform = test::BothServersConnectionString(platform, server.port(), standby->port());
    gateway = test::BothServersConnectionString(gateway, server.port(), standby->port());
  }
  test::TempDir home;
  {
    TSPMORVConfig config(home.File("MORV.ini"));
    for (int c = 0; c < o.channels; ++c) {
      TSPMORVItem record = ChannelRecord(gateway, 7 + c, o.workers);
      record.FetchCnt = 10;
      record.FetchSep = 0;
      config.List().Add()->Assign(record);
    }
    config.Save();
  }
  const PluginSendSide side(SPMORV_PLUGIN_FILE, home.path());

  kit::HostKit host(SendHostOptions(platform));
  test::WorkFeeder feeder(platform, gateway);
  side.start(host.Context());
  bool start_freed = false;
  // The host's own loop: the screen drained, the start thread freed.
  auto host_wait = [&](double seconds, const std::function<bool()>& done) {
    const auto t0 = Steady::now();
    while (std::chrono::duration<double>(Steady::now() - t0).count() < seconds) {
      host.DrainScreen();
      if (!start_freed && !side.starting()) {
        side.free_start();
        start_freed = true;
      }
      if (done && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !done;
  };
  const std::string worker = "l_takerpipe || '/' || c_threadno";
  auto takes = [&](const std::string& where) {
    return PerWorker(platform, "select " + worker + ", count(*) from bench_take " + where +
                                         " group by l_takerpipe, c_threadno");
  };
  if (!host_wait(120, [&] {
        auto t = takes("");
        return static_cast<int>(t.size()) == workers &&
               std::all_of(t.begin(), t.end(), [](const auto& w) { return w.second >= 3; });
      }))
    throw std::runtime_error("the workers never got going");

  for (int round = 1; round <= o.rounds; ++round) {
    host_wait(5, {});
    if (o.backlog > 0) {
      TDbConnection conn(platform);
      TDbQuery q(conn);
      q.SetSql(
          "insert into tsms_sendwait (c_mobile, c_content, c_segment) select '13900000000', "
          "'b' || ? || '-' || g, '0' from generate_series(1, ?) g");
      q.AddInt32(round);
      q.AddInt32(o.backlog);
      q.ExecSql();
      host_wait(0.5, {});
    }
    const std::string old_start = ServerStart(platform);
    const auto t0 = Steady::now();
    if (standby) {
      server.Crash();
      std::this_thread::sleep_for(std::chrono::seconds(o.failover_s));
      standby->Promote();
    } else {
      server.Stop();
      server.Start();
    }
    const double restart_s = std::chrono::duration<double>(Steady::now() - t0).count();
    const std::string new_start = ServerStart(platform);
    const std::string after = "where d_server = '" + new_start + "'";
    const bool all_back = host_wait(180, [&] {
      return static_cast<int>(takes(after).size()) == workers;
    });
    // Every worker's last take before and first take after, and its longest
    // gap between takes in the 5 s of flow before the restart.
    auto gaps = PerWorker(
        platform,
        "select " + worker + ", extract(epoch from min(d_at) filter (where d_server = '" +
            new_start + "') - max(d_at) filter (where d_server = '" + old_start +
            "')) from bench_take group by l_takerpipe, c_threadno order by 1");
    auto steady = PerWorker(
        platform,
        "select w, extract(epoch from max(gap)) from (select " + worker +
            " as w, d_at - lag(d_at) over (partition by l_takerpipe, c_threadno order by d_at) "
            "as gap from bench_take where d_server = '" + old_start +
            "' and d_at > (select max(d_at) from bench_take where d_server = '" + old_start +
            "') - interval '5 seconds') t group by w");
    std::printf("{\"round\": %d, \"restart_s\": %.3f, \"all_back\": %s, \"stalled_s\": {", round,
                restart_s, all_back ? "true" : "false");
    bool first = true;
    for (const auto& [w, s] : gaps) {
      std::printf("%s\"%s\": %.2f", first ? "" : ", ", w.c_str(), s);
      first = false;
    }
    std::printf("}, \"steady_max_gap_s\": {");
    first = true;
    for (const auto& [w, s] : steady) {
      std::printf("%s\"%s\": %.2f", first ? "" : ", ", w.c_str(), s);
      first = false;
    }
    std::printf("}}\n");
    std::fflush(stdout);
  }
  feeder.Stop();
  // Nothing lost, nothing sent twice: every message archived and at the
  // gateway once.
  const int64_t messages = feeder.messages() + static_cast<int64_t>(o.rounds) * o.backlog;
  host_wait(300, [&] {
    return test::CountOn(platform, "select count(*) from tsms_sendwait") == 0;
  });
  const int64_t archived =
      test::CountOn(platform, "select count(distinct c_content) from tsms_sendarchive");
  const int64_t archive_rows = test::CountOn(platform, "select count(*) from tsms_sendarchive");
  const int64_t texts = test::CountOn(gateway, "select count(*) from tl_imt_sms_content");
  std::printf("{\"messages\": %lld, \"archived_once\": %lld, \"archive_rows\": %lld, "
              "\"gateway_texts\": %lld}\n",
              static_cast<long long>(messages), static_cast<long long>(archived),
              static_cast<long long>(archive_rows), static_cast<long long>(texts));
  side.stop();
  host_wait(120, [&] { return !side.is_run(); });
  side.free_side();
  return archived == messages && archive_rows == messages && texts == messages ? 0 : 1;
}

}  // namespace
}  // namespace spmorv::bench

int main(int argc, char** argv) {
  try {
    return spmorv::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restart_pause: %s\n", e.what());
    return 2;
  }
}
