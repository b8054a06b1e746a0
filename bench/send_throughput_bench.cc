// Send throughput as users run it, against a plain ODBC program.
//
// Every cell (server setting, W workers) runs pairs back to back, each run
// on fresh databases seeded with N single-part messages and each in a
// process of its own:
//
//   send path          send_path_run: the plug-in driven through its
//                      exports, the start thread building W workers half a
//                      second apart
//   anchor, staggered  plain_odbc_send: W threads started half a second apart
//   anchor, together   plain_odbc_send: W threads started at once
//
// The ratio is taken within each pair; which side goes first alternates
// from pair to pair. Client CPU is the child's user and system time
// (wait4), divided by N.
//
// Both server settings run: "durable" (fsync, synchronous_commit and
// full_page_writes on, as deployments run) and "fast" (all three off),
// set with ALTER SYSTEM and a reload; the server is left as it was found.
//
//   send_throughput_bench OUT.json
//
// MORV_PG_HOST / MORV_PG_PORT name the server. MORV_BENCH_WRAPPER runs
// every child under a command (a profiler). MORV_BENCH_PAIRS sets the
// pairs per cell (5), MORV_BENCH_MESSAGES_PER_WORKER N / W (3000),
// MORV_BENCH_WORKERS the worker counts ("1,2,4,8"), MORV_BENCH_SETTINGS
// the settings ("durable,fast"), MORV_BENCH_KINDS the runs of a pair
// ("send,anchor_staggered,anchor_together"), MORV_BENCH_PLUGIN another
// build of the plug-in (an older one, to compare).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/string_mgr.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "support/send_workload.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"

extern char** environ;

namespace spmorv::bench {
namespace {

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::vector<std::string> EnvList(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  std::stringstream in(v != nullptr && *v != '\0' ? v : fallback);
  std::vector<std::string> out;
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

struct ChildRun {
  std::map<std::string, double> figures;  // the child's JSON line
  double cpu_user_s = 0;
  double cpu_system_s = 0;
};

// {"a": 1.5, "b": 2} into a map; the children print nothing else.
std::map<std::string, double> ParseFlatJson(const std::string& line) {
  std::map<std::string, double> out;
  size_t pos = 0;
  while ((pos = line.find('"', pos)) != std::string::npos) {
    const size_t end = line.find('"', pos + 1);
    const size_t colon = line.find(':', end);
    if (end == std::string::npos || colon == std::string::npos) break;
    out[line.substr(pos + 1, end - pos - 1)] = std::strtod(line.c_str() + colon + 1, nullptr);
    pos = line.find_first_of(",}", colon);
  }
  return out;
}

// MORV_BENCH_WRAPPER, split at spaces, goes before every child's command
// (for instance a profiler: "valgrind --tool=callgrind").
std::vector<std::string> Wrapped(const std::vector<std::string>& args) {
  std::vector<std::string> out = EnvList("MORV_BENCH_WRAPPER", "");
  std::vector<std::string> words;
  for (const std::string& part : out) {
    std::stringstream in(part);
    for (std::string w; in >> w;) words.push_back(w);
  }
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

ChildRun RunChild(const std::vector<std::string>& command) {
  const std::vector<std::string> args = Wrapped(command);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed: " + output);
  ChildRun run;
  run.figures = ParseFlatJson(output);
  run.cpu_user_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  run.cpu_system_s = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return run;
}

// What the server did during one run, from its statistics views.
struct ServerCounts {
  double commits = 0;    // pg_stat_database.xact_commit, all databases
  double wal_syncs = 0;  // pg_stat_wal.wal_sync: WAL flushes to the disk
  double wal_records = 0;
};

// The figures of one run, as the report reads them.
std::string RunJson(const ChildRun& r, int64_t messages, const ServerCounts& server) {
  const double end = r.figures.at("end_s"), last = r.figures.at("last_start_s");
  const double written = r.figures.at("written_at_last_start");
  std::ostringstream o;
  o.precision(6);
  o << std::fixed << "{\"rate\": " << messages / end
    << ", \"steady_rate\": " << (messages - written) / (end - last)
    << ", \"startup_s\": " << r.figures.at("first_archive_s") << ", \"last_start_s\": " << last
    << ", \"end_s\": " << end << ", \"user_us_per_msg\": " << r.cpu_user_s * 1e6 / messages
    << ", \"cpu_us_per_msg\": " << (r.cpu_user_s + r.cpu_system_s) * 1e6 / messages
    << ", \"commits_per_msg\": " << server.commits / messages
    << ", \"wal_syncs_per_msg\": " << server.wal_syncs / messages
    << ", \"wal_records_per_msg\": " << server.wal_records / messages << "}";
  return o.str();
}

struct Paths {
  std::string plugin, send_run, anchor, scratch;
};

class Bench {
 public:
  Bench(Paths paths, test::PostgresServer server) : paths_(std::move(paths)), server_(server) {
    TStringMgr::GetLocalIP(client_ip_);
  }

  void SetDurability(bool durable) {
    TDbConnection admin(server_.ConnectionString("postgres"));
    admin.Open();
    const char* value = durable ? "on" : "off";
    for (const char* name : {"fsync", "synchronous_commit", "full_page_writes"})
      admin.ExecDirect(std::string("alter system set ") + name + " = " + value);
    TDbQuery reload(admin);
    reload.SetSql("select pg_reload_conf()");
    reload.Open();
  }

  void ResetDurability() {
    TDbConnection admin(server_.ConnectionString("postgres"));
    admin.Open();
    for (const char* name : {"fsync", "synchronous_commit", "full_page_writes"})
      admin.ExecDirect(std::string("alter system reset ") + name);
    TDbQuery reload(admin);
    reload.SetSql("select pg_reload_conf()");
    reload.Open();
  }

  // The counters are cumulative; a run's share is the difference. A
  // backend adds its counts when it ends, so the reading waits until only
  // the workload's two sessions and this one are left.
  ServerCounts ReadServerCounts() {
    TDbConnection admin(server_.ConnectionString("postgres"));
    admin.Open();
    TDbQuery sessions(admin);
    sessions.SetSql(
        "select count(*) from pg_stat_activity where backend_type = 'client backend'");
    for (int i = 0; i < 1000; ++i) {
      sessions.Open();
      if (sessions.AsInt64(0) <= 3) break;
      usleep(5000);
    }
    TDbQuery q(admin);
    q.SetSql(
        "select (select sum(xact_commit) from pg_stat_database), wal_sync, wal_records "
        "from pg_stat_wal");
    q.Open();
    return {static_cast<double>(q.AsInt64(0)), static_cast<double>(q.AsInt64(1)),
            static_cast<double>(q.AsInt64(2))};
  }

  // kind: "send", "anchor_staggered", "anchor_together".
  std::string Run(const std::string& kind, int workers, int64_t messages) {
    SendWorkload load(test::Engine::kPostgres);
    load.SeedMessages(static_cast<int>(messages));
    ChildRun r;
    const ServerCounts before = ReadServerCounts();
    if (kind == "send") {
      const std::string home = paths_.scratch + "/home";
      std::remove((home + "/MORV.ini").c_str());
      r = RunChild({paths_.send_run, paths_.plugin, home, load.platform(), load.gateway(),
                    std::to_string(workers), std::to_string(messages)});
    } else {
      const TSPMORVItem c = ChannelRecord(load.gateway(), 7, workers);
      r = RunChild({paths_.anchor, load.platform(), load.gateway(), std::to_string(workers),
                    kind == "anchor_staggered" ? "500" : "0", std::to_string(messages),
                    std::to_string(c.PipeNO), std::to_string(c.FetchCnt), client_ip_, "0,1,2,",
                    "operator", std::to_string(c.ProductID), c.SourceNum, c.branchcode});
    }
    if (load.GatewayTexts() != messages || load.GatewayRecipients() != messages ||
        load.ArchivedParts() != messages || load.Unfinished() != 0)
      throw std::runtime_error(kind + " did not move every message exactly once");
    const ServerCounts after = ReadServerCounts();
    return RunJson(r, messages,
                   {after.commits - before.commits, after.wal_syncs - before.wal_syncs,
                    after.wal_records - before.wal_records});
  }

 private:
  Paths paths_;
  test::PostgresServer server_;
  std::string client_ip_;
};

int Main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: send_throughput_bench OUT.json\n");
    return 1;
  }
  std::optional<test::PostgresServer> server = BenchPostgres();
  if (!server) throw std::runtime_error("no PostgreSQL server given (MORV_PG_HOST, MORV_PG_PORT)");
  const test::TempDir scratch_dir;  // removed on every way out, failures included
  const std::string scratch = scratch_dir.path();
  const std::string home = scratch + "/home";
  mkdir(home.c_str(), 0700);
  const char* plugin = std::getenv("MORV_BENCH_PLUGIN");
  Bench bench({plugin != nullptr && *plugin != '\0' ? plugin : SPMORV_PLUGIN_FILE, SEND_PATH_RUN_FILE,
               PLAIN_ODBC_SEND_FILE, scratch},
              *server);

  const int pairs = EnvNumber("MORV_BENCH_PAIRS", 5);
  const int per_worker = EnvNumber("MORV_BENCH_MESSAGES_PER_WORKER", 3000);
  std::ofstream out(argv[1]);
  out << "{\"pairs\": " << pairs << ", \"messages_per_worker\": " << per_worker
      << ", \"cells\": [\n";
  const std::vector<std::string> kind_list =
      EnvList("MORV_BENCH_KINDS", "send,anchor_staggered,anchor_together");
  const std::set<std::string> kinds(kind_list.begin(), kind_list.end());
  bool first_cell = true;
  int turn = 0;
  try {
    for (const std::string& setting : EnvList("MORV_BENCH_SETTINGS", "durable,fast")) {
      bench.SetDurability(setting == "durable");
      for (const std::string& w : EnvList("MORV_BENCH_WORKERS", "1,2,4,8")) {
        const int workers = std::atoi(w.c_str());
        const int64_t messages = static_cast<int64_t>(per_worker) * workers;
        out << (first_cell ? "" : ",\n") << "{\"setting\": \"" << setting
            << "\", \"workers\": " << workers << ", \"messages\": " << messages
            << ", \"pairs\": [";
        first_cell = false;
        for (int p = 0; p < pairs; ++p) {
          std::map<std::string, std::string> runs;
          const bool send_first = turn++ % 2 == 0;
          const std::vector<std::string> order =
              send_first ? std::vector<std::string>{"send", "anchor_staggered", "anchor_together"}
                         : std::vector<std::string>{"anchor_staggered", "anchor_together", "send"};
          for (const std::string& kind : order)
            if (kinds.count(kind) != 0) runs[kind] = bench.Run(kind, workers, messages);
          out << (p == 0 ? "" : ", ") << "{\"send_first\": " << (send_first ? "true" : "false");
          for (const auto& [kind, json] : runs) out << ", \"" << kind << "\": " << json;
          out << "}";
          out.flush();
          std::fprintf(stderr, "%s, %d workers, pair %d: done\n", setting.c_str(), workers, p + 1);
        }
        out << "]}";
      }
    }
  } catch (...) {
    bench.ResetDurability();
    throw;
  }
  bench.ResetDurability();
  out << "\n]}\n";
  return 0;
}

}  // namespace
}  // namespace spmorv::bench

int main(int argc, char** argv) {
  try {
    return spmorv::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "send_throughput_bench: %s\n", e.what());
    return 2;
  }
}
