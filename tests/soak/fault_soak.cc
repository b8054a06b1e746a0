#include "fault_soak.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/stall_watchdog.h"
#include "config/morv_config.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "pg_cluster.h"
#include "schema.h"
#include "silent_faults.h"
#include "soak_checks.h"
#include "support/loopback_firewall.h"
#include "support/server_pause.h"

namespace spmorv::soak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 2;
// Time for a host to build both sides: 500 ms per send worker, 1 s per
// channel record for the receive side, and the connects.
constexpr double kHostStartSeconds = 10;

// The faults, in turn, at random moments: the sessions twice as often as a
// server restart, the host killed twice as often too, and each silent
// fault (a hung server, a black hole, a restart behind one) and each
// refusal (the platform, the gateways read-only) once a round.
enum class Fault {
  kSessions, kHost, kServer, kHung, kBlackHole, kRestartBehindDrop, kReadOnlyPlatform, kReadOnlyGateway
};
constexpr Fault kFaultCycle[] = {Fault::kSessions, Fault::kHung, Fault::kBlackHole,
                                 Fault::kRestartBehindDrop, Fault::kHost, Fault::kReadOnlyPlatform,
                                 Fault::kReadOnlyGateway, Fault::kServer, Fault::kSessions,
                                 Fault::kHost};

// The host's terminal line of a receive worker that ended (UTF-8).
const std::string kReceiveWorkerEnded = reinterpret_cast<const char*>(u8"接收线程]退出");

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

// What the host printed since the last look.
class LogTail {
 public:
  explicit LogTail(std::string path) : path_(std::move(path)) {}
  std::string New() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= offset_) return last_ = {};
    in.seekg(offset_);
    std::string text(static_cast<std::size_t>(size - offset_), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    offset_ = size;
    return last_ = text;
  }
  // Whether what New() returned last holds `text`.
  bool Seen(const std::string& text) const { return last_.find(text) != std::string::npos; }

 private:
  std::string path_;
  std::streamoff offset_ = 0;
  std::string last_;
};

void Say(const std::string& text) { std::fprintf(stderr, "[soak] %s\n", text.c_str()); }

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs `step`, and on a database error (a killed session, a stopped
// server) reports false; the soak tries again on its next tick.
bool Try(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int64_t Scalar(const std::string& conn_str, const std::string& sql) {
  TDbConnection conn(conn_str);
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  return q.AsInt64(0);
}

// Makes the database of `conn_str` read-only for new sessions (`on`) and
// ends its other sessions, or makes it writable again and leaves them be.
void SetReadOnly(const std::string& conn_str, bool on) {
  TDbConnection conn(conn_str);
  TDbQuery q(conn);
  q.SetSql("select current_database()");
  q.Open();
  const std::string database = q.AsString(0);
  q.Close();
  // This session may have begun read-only itself.
  conn.ExecDirect("set default_transaction_read_only = off");
  conn.ExecDirect("alter database \"" + database + "\" " +
                  (on ? "set default_transaction_read_only = on" : "reset default_transaction_read_only"));
  if (!on) return;
  q.SetSql("select count(pg_terminate_backend(pid)) from pg_stat_activity "
           "where datname = current_database() and pid <> pg_backend_pid()");
  q.Open();
}

// Messages and uplinks arrive over the feed time, each exactly once: an
// insert whose outcome a killed session hid is guarded by its text.
class Feeder {
 public:
  Feeder(const FaultSoakOptions& o, std::string platform, std::vector<std::string> gateways)
      : o_(o), platform_(std::move(platform)), gateways_(std::move(gateways)), next_up_(kChannels, 1) {}

  void Tick(double elapsed) {
    const double share = std::min(1.0, elapsed / std::max(1, o_.feed_seconds));
    // Messages and uplinks come all the time, so that every worker has
    // work when a fault strikes and after it ends.
    const int due_messages = static_cast<int>(share * o_.messages);
    const int due_uplinks = static_cast<int>(share * (o_.uplinks / kChannels));
    Try([&] {
      if (next_message_ > due_messages) return;
      TDbConnection conn(platform_);
      TDbQuery q(conn);
      q.SetSql(
          "insert into tsms_sendwait (c_mobile, c_content, c_segment) select ?, ?, '0' from dual"
          " where not exists (select 1 from tsms_sendwait where c_content = ?)"
          " and not exists (select 1 from tsms_sendarchive where c_content = ?)");
      q.SetPrepared(true);
      for (; next_message_ <= due_messages; ++next_message_) {
        const std::string text = MessageText(next_message_);
        q.ClearParams();
        q.AddString("138" + std::to_string(10000000 + next_message_ % 10000000));
        q.AddString(text);
        q.AddString(text);
        q.AddString(text);
        q.ExecSql();
      }
    });
    for (int c = 0; c < kChannels; ++c) {
      Try([&] {
        if (next_up_[c] > due_uplinks) return;
        TDbConnection conn(gateways_[c]);
        TDbQuery q(conn);
        q.SetSql(
            "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) select ?, ? from dual"
            " where not exists (select 1 from tlv_deliver_kestrovan where vc2content = ?)");
        for (; next_up_[c] <= due_uplinks; ++next_up_[c]) {
          const std::string text = UplinkText(c + 1, next_up_[c]);
          q.ClearParams();
          q.AddString("13900139" + std::to_string(100 + c));
          q.AddString(text);
          q.AddString(text);
          q.ExecSql();
        }
      });
    }
  }

  bool Done() const {
    bool done = next_message_ > o_.messages;
    for (int n : next_up_) done = done && n > o_.uplinks / kChannels;
    return done;
  }

 private:
  const FaultSoakOptions& o_;
  std::string platform_;
  std::vector<std::string> gateways_;
  int next_message_ = 1;
  std::vector<int> next_up_;
};

struct Counts {
  int session_kills = 0, sessions_ended = 0, server_restarts = 0, host_kills = 0;
  int operator_restarts = 0;  // a receive worker that met a database down at its start ends
  int faults_while_active = 0;  // struck while parts or uplinks were moving
  int max_mark_lag = 0;  // uplinks handed beyond the saved mark, at a host kill
  std::map<SilentKind, SilentStats> silent;
};

// The log tags of the workers: two send workers and a receive worker per
// channel (UTF-8, as the host prints them).
std::vector<std::string> WorkerTags() {
  std::vector<std::string> tags;
  for (int c = 1; c <= kChannels; ++c) {
    for (int t = 1; t <= 2; ++t)
      tags.push_back(reinterpret_cast<const char*>(u8"[MORV通道") + std::to_string(c) +
                     reinterpret_cast<const char*>(u8"发送线程") + std::to_string(t) + "]");
    tags.push_back(reinterpret_cast<const char*>(u8"[MORV通道") + std::to_string(c) +
                   reinterpret_cast<const char*>(u8"接收线程]"));
  }
  return tags;
}

// How far the work has come: texts at both gateways, and the uplinks of
// each channel handed over; nothing while the server does not answer.
std::optional<std::vector<int64_t>> Progress(const std::string& platform,
                                             const std::vector<std::string>& gateways) {
  std::vector<int64_t> p;
  const bool ok = Try([&] {
    int64_t texts = 0;
    for (const auto& g : gateways) texts += Scalar(g, "select count(*) from tl_imt_sms_content");
    p.push_back(texts);
    for (int c = 1; c <= kChannels; ++c)
      p.push_back(Scalar(platform, "select count(*) from tsms_uplink where c_childpipe = '" +
                                       std::to_string(c) + "'"));
  });
  if (!ok) return std::nullopt;
  return p;
}

// Whether each entry of Progress() has work left: messages waiting, and
// uplinks of the channel not yet handed over.
std::optional<std::vector<bool>> WorkLeft(const std::string& platform,
                                          const std::vector<std::string>& gateways,
                                          const std::vector<int64_t>& progress) {
  std::vector<bool> left;
  const bool ok = Try([&] {
    left.push_back(Scalar(platform, "select count(*) from tsms_sendwait where c_state = '0'") > 0);
    for (int c = 1; c <= kChannels; ++c)
      left.push_back(Scalar(gateways[c - 1], "select count(*) from tlv_deliver_kestrovan") >
                     progress[static_cast<std::size_t>(c)]);
  });
  if (!ok) return std::nullopt;
  return left;
}

// The uplinks a channel handed beyond the UpSMSSeq saved in MORV.ini.
int MarkLag(const std::string& ini, const std::string& platform, const std::string& gateway, int channel) {
  TSPMORVConfig config(ini);
  if (config.List().Count() < channel) return 0;
  const int32_t mark = config.List().Items(channel - 1)->UpSMSSeq.load();
  int lag = 0;
  Try([&] {
    // Uplinks of this channel handed to doUp, by their texts.
    TDbConnection p(platform);
    TDbQuery handed(p);
    handed.SetSql("select distinct c_orcontent from tsms_uplink where c_childpipe = ?");
    handed.AddString(std::to_string(channel));
    handed.Open();
    TDbConnection g(gateway);
    TDbQuery seq(g);
    seq.SetSql("select numseqid from tlv_deliver_kestrovan where vc2content = ?");
    for (; !handed.Eof(); handed.Next()) {
      seq.Close();
      seq.ClearParams();
      seq.AddString(handed.AsString(0));
      seq.Open();
      if (!seq.Eof() && seq.AsInt32(0) > mark) ++lag;
    }
  });
  return lag;
}

// Parts archived or uplinks handed over in the last second.
bool Active(const std::string& platform) {
  bool active = false;
  Try([&] {
    active = Scalar(platform,
                    "select (select count(*) from tsms_sendarchive where d_archivetime > localtimestamp - "
                    "interval '1 second') + (select count(*) from tsms_uplink where d_receivetime > "
                    "localtimestamp - interval '1 second')") > 0;
  });
  return active;
}

void Report(const FaultSoakOptions& o, const Counts& k, const MessageVerdict& m, const UplinkVerdict& u,
            double seconds, int host_starts, int sim_starts) {
  std::string text;
  auto line = [&](const std::string& key, long value) {
    text += key + "=" + std::to_string(value) + "\n";
    std::fprintf(stdout, "  %-36s %ld\n", key.c_str(), value);
  };
  std::fprintf(stdout, "fault soak, %d messages and %d uplinks on %d channels:\n", o.messages, o.uplinks,
               kChannels);
  line("seconds", static_cast<long>(seconds));
  line("session_kill_rounds", k.session_kills);
  line("sessions_ended", k.sessions_ended);
  line("server_restarts", k.server_restarts);
  line("host_kills", k.host_kills);
  line("operator_restarts", k.operator_restarts);
  line("faults_while_active", k.faults_while_active);
  line("host_starts", host_starts);
  line("gateway_sim_starts", sim_starts);
  line("messages_exactly_once", m.exactly_once);
  line("messages_requeued_then_sent", m.requeued_and_sent);
  line("messages_still_requeued", m.still_requeued);
  line("messages_duplicates_traced", m.duplicates_traced);
  line("messages_duplicates_after_host_kill", m.duplicates_after_host_kill);
  line("messages_duplicates_untraced", m.duplicates_untraced);
  line("messages_archived_more_than_sent", m.archived_more_than_sent);
  line("messages_archived_never_sent", m.archived_never_sent);
  line("messages_lost", m.lost);
  line("uplinks_handed", u.handed);
  line("uplinks_missing", u.missing);
  line("uplinks_repeated", u.repeats);
  line("uplinks_out_of_order", u.out_of_order);
  line("marks_behind", u.marks_behind);
  line("max_mark_lag_at_kill", k.max_mark_lag);
  for (const auto& [kind, st] : k.silent) {
    const std::string name = SilentKindName(kind);
    line(name + "_faults", st.faults);
    line(name + "_workers_expected", st.workers_expected);
    line(name + "_workers_noticed", st.workers_noticed);
    line(name + "_notice_ms_median", std::lround(Median(st.notice_ms)));
    line(name + "_notice_ms_worst", std::lround(Worst(st.notice_ms)));
    line(name + "_recover_ms_median", std::lround(Median(st.recover_ms)));
    line(name + "_recover_ms_worst", std::lround(Worst(st.recover_ms)));
    line(name + "_not_recovered", st.not_recovered);
  }
  line("messages_archive_repeated_in_doubt", m.archive_repeated_in_doubt);
  for (const auto& e : m.examples) std::fprintf(stdout, "  fault: %s\n", e.c_str());
  for (const auto& e : u.examples) std::fprintf(stdout, "  fault: %s\n", e.c_str());
  if (!o.report.empty()) std::ofstream(o.report) << text;
}

}  // namespace

int RunFaultSoak(const FaultSoakOptions& o) {
  fs::remove_all(o.work_dir);
  fs::create_directories(o.work_dir + "/home/log");
  const std::string home = o.work_dir + "/home";
  const std::string ini = home + "/MORV.ini";
  PgCluster pg(o.pgcluster, o.work_dir + "/pg");
  Say("PostgreSQL on port " + std::to_string(pg.port()));
  for (const char* db : {"platform", "gateway1", "gateway2"}) pg.CreateDatabase(db);
  const std::string platform = pg.ConnectionString("platform");
  const std::vector<std::string> gateways = {pg.ConnectionString("gateway1"), pg.ConnectionString("gateway2")};

  // The stand-ins: morvseed makes the platform, the first gateway and the
  // first channel; the second gateway and channel are added here.
  {
    std::ofstream seed(o.work_dir + "/soak.seed");
    seed << "[tsms_parameter]\nc_item | c_value\nFetchLeaseSeconds | " << o.lease_seconds
         << "\nReSendLimit | 1000\n";
  }
  ChildProcess seeder;
  seeder.Start({o.bin_dir + "/morvseed", "--platform", platform, "--gateway", gateways[0], "--create", "--ini",
                ini, "--threads", "2", o.work_dir + "/soak.seed"},
               o.work_dir + "/morvseed.log");
  while (seeder.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    TDbConnection g2(gateways[1]);
    sim::InstallSchema(g2, sim::StandIn::kGateway);
    TSPMORVConfig config(ini);
    if (config.List().Count() != 1) {
      Say("morvseed did not write the channel (see " + o.work_dir + "/morvseed.log)");
      return 2;
    }
    config.List().Items(0)->FetchCnt = 50;
    // An empty fetch is followed by the next about a second later, so a
    // send worker with nothing to do still meets a silent fault.
    config.List().Items(0)->FetchSep = 0;
    TSPMORVItem* second = config.List().Add();
    *second = *config.List().Items(0);
    second->PipeNO = 2;
    second->PipeName = "soak 2";
    second->ConnStr = gateways[1];
    config.Save();
  }

  // The stall watchdog's bound for the host, when the run sets one.
  if (o.stall_seconds > 0) setenv(kStallSecondsVariable, std::to_string(o.stall_seconds).c_str(), 1);
  ChildProcess host;
  std::vector<std::unique_ptr<ChildProcess>> sims;
  for (int c = 0; c < kChannels; ++c) sims.push_back(std::make_unique<ChildProcess>());
  auto host_started = Clock::now();
  auto start_host = [&] {
    host_started = Clock::now();
    host.Start({o.bin_dir + "/morvhost", "--home", home, "--log-dir", home + "/log", "--platform", platform,
                "run"},
               o.work_dir + "/morvhost.log");
  };
  auto keep_sims_running = [&] {
    for (int c = 0; c < kChannels; ++c)
      if (!sims[c]->Running())
        sims[c]->Start({o.bin_dir + "/morvsim", "--gateway", gateways[c], "--interval", "300"},
                       o.work_dir + "/morvsim" + std::to_string(c + 1) + ".log");
  };
  // The silent faults' tools, made before the soak's own signal handlers
  // (theirs undo a fault on a signal, then hand it on).
  test::LoopbackFirewall firewall(pg.port());
  start_host();
  keep_sims_running();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  LogTail host_log(o.work_dir + "/morvhost.log");

  std::mt19937 rng(o.seed);
  std::uniform_int_distribution<int> gap(o.fault_min_ms, o.fault_max_ms), pick(0, 99);
  Counts k;
  std::vector<LocalDateTime> kill_times;
  Feeder feeder(o, platform, gateways);
  NoticeWatch notice(WorkerTags());
  const auto started = Clock::now();

  // Reads what the host printed: the workers' error lines go to the
  // notice watch; a receive worker that met a database down at its start
  // ends for good, and the host shows its side stopped: the operator
  // restarts the host, though not while a silent fault is in force (a host
  // started then could not build its send side either).
  bool receive_worker_ended = false;
  auto read_host_log = [&](bool may_restart) {
    notice.Feed(host_log.New(), Clock::now());
    if (host_log.Seen(kReceiveWorkerEnded)) receive_worker_ended = true;
    if (may_restart && receive_worker_ended) {
      receive_worker_ended = false;
      host.Stop(60);
      notice.Feed(host_log.New(), Clock::now());  // the lines of that stop
      host_log.Seen(kReceiveWorkerEnded);
      ++k.operator_restarts;
      start_host();
    }
  };
  // One step of the soak's own work between faults.
  auto tick = [&] {
    feeder.Tick(SecondsSince(started));
    keep_sims_running();
    if (!host.Running()) start_host();  // it should not end by itself; count it as a start
    read_host_log(true);
  };

  // A silent fault: put in force, held for silent_hold_seconds while the
  // host's lines are read, undone; then the time until every kind of work
  // that has something left moves again.
  // Read-only databases in force, made writable again on every way out.
  std::vector<std::string> read_only;
  auto lift_read_only = [&] {
    for (const auto& db : read_only)
      if (!Try([&] { SetReadOnly(db, false); })) Say("a read-only database could not be made writable");
    read_only.clear();
  };
  struct LiftOnExit {
    std::function<void()> lift;
    ~LiftOnExit() { lift(); }
  } lift_on_exit{lift_read_only};
  auto read_only_on = [&](const std::string& db) {
    read_only.push_back(db);
    Try([&] { SetReadOnly(db, true); });
  };

  auto silent_fault = [&](SilentKind kind) {
    SilentStats& st = k.silent[kind];
    ++st.faults;
    read_host_log(true);
    const auto begin = Clock::now();
    notice.Begin(begin);
    std::optional<test::ServerPause> paused;  // found afresh: a restart changes the postmaster
    switch (kind) {
      case SilentKind::kHung:
        paused.emplace(test::ServerPause::OfDataDir(o.work_dir + "/pg/data"));
        paused->Stop();
        break;
      case SilentKind::kBlackHole: firewall.Drop(); break;
      case SilentKind::kRestartBehindDrop:
        firewall.Drop();
        pg.Stop();
        pg.Start();
        break;
      case SilentKind::kReadOnlyPlatform: read_only_on(platform); break;
      case SilentKind::kReadOnlyGateway:
        for (const auto& g : gateways) read_only_on(g);
        break;
    }
    // A refusal longer than the platform's lease lets it offer a taken row
    // again, which no sender can prevent: the read-only kinds stay within
    // half of it.
    const bool refusal = kind == SilentKind::kReadOnlyPlatform || kind == SilentKind::kReadOnlyGateway;
    const int hold = refusal ? std::min(o.silent_hold_seconds, o.lease_seconds / 2) : o.silent_hold_seconds;
    while (SecondsSince(begin) < hold && !g_interrupted) {
      read_host_log(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (paused) paused->Resume();
    firewall.Lift();
    lift_read_only();
    const auto end = Clock::now();
    std::optional<std::vector<int64_t>> at_end;
    while (!(at_end = Progress(platform, gateways)) && SecondsSince(end) < 30) read_host_log(true);
    std::optional<std::vector<bool>> left;
    if (at_end) left = WorkLeft(platform, gateways, *at_end);
    bool recovered = false;
    while (at_end && left && SecondsSince(end) < o.recover_limit_seconds && !g_interrupted) {
      tick();
      const auto now = Progress(platform, gateways);
      recovered = now.has_value();
      for (std::size_t i = 0; now && i < now->size(); ++i)
        if ((*left)[i] && (*now)[i] <= (*at_end)[i]) recovered = false;
      if (recovered) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    read_host_log(true);
    if (recovered) {
      st.recover_ms.push_back(SecondsSince(end) * 1000);
    } else {
      ++st.not_recovered;
      Say(std::string("no recovery within ") + std::to_string(o.recover_limit_seconds) + " s of a " +
          SilentKindName(kind) + " fault");
    }
    st.workers_expected += static_cast<int>(notice.Tags().size());
    for (const auto& [tag, ms] : notice.Noticed()) {
      ++st.workers_noticed;
      st.notice_ms.push_back(ms);
    }
    if (notice.Noticed().size() < notice.Tags().size())
      for (const auto& tag : notice.Tags())
        if (notice.Noticed().count(tag) == 0) Say(std::string(SilentKindName(kind)) + ": " + tag + " said nothing");
  };

  auto next_fault = started + std::chrono::milliseconds(gap(rng));
  bool finished = false;
  std::size_t faults = 0;
  while (SecondsSince(started) < o.feed_seconds + o.drain_seconds && !g_interrupted) {
    tick();
    const bool feeding = SecondsSince(started) < o.feed_seconds;
    // A fault falls due at a random moment and strikes while parts are
    // being archived or uplinks handed over (or after 10 s of waiting for
    // that, so that the faults keep coming).
    const bool overdue = Clock::now() >= next_fault + std::chrono::seconds(10);
    // A silent fault waits until the host has built both sides: a send
    // worker that cannot read its settings is not built at all (the start
    // ends silently), and the host would then run without it.
    const Fault due = kFaultCycle[faults % std::size(kFaultCycle)];
    const bool silent = due != Fault::kSessions && due != Fault::kHost && due != Fault::kServer;
    const bool host_ready = !silent || SecondsSince(host_started) >= kHostStartSeconds;
    if (feeding && host_ready && Clock::now() >= next_fault && (overdue || Active(platform))) {
      if (!overdue) ++k.faults_while_active;
      switch (kFaultCycle[faults++ % std::size(kFaultCycle)]) {
        case Fault::kSessions:
          ++k.session_kills;
          Try([&] { k.sessions_ended += pg.TerminateClientSessions(); });
          break;
        case Fault::kHost:
          host.Kill();
          kill_times.push_back(RealClock().Now());
          ++k.host_kills;
          for (int c = 1; c <= kChannels; ++c)
            k.max_mark_lag = std::max(k.max_mark_lag, MarkLag(ini, platform, gateways[c - 1], c));
          std::this_thread::sleep_for(std::chrono::milliseconds(300 + pick(rng) * 10));
          host_log.New();
          start_host();
          break;
        case Fault::kServer:
          pg.Stop();
          ++k.server_restarts;
          std::this_thread::sleep_for(std::chrono::milliseconds(500 + pick(rng) * 20));
          pg.Start();
          break;
        case Fault::kHung: silent_fault(SilentKind::kHung); break;
        case Fault::kBlackHole: silent_fault(SilentKind::kBlackHole); break;
        case Fault::kRestartBehindDrop: silent_fault(SilentKind::kRestartBehindDrop); break;
        case Fault::kReadOnlyPlatform: silent_fault(SilentKind::kReadOnlyPlatform); break;
        case Fault::kReadOnlyGateway: silent_fault(SilentKind::kReadOnlyGateway); break;
      }
      next_fault = Clock::now() + std::chrono::milliseconds(gap(rng));
    }
    if (!feeding && feeder.Done()) {
      int64_t unfinished = -1, handed = -1;
      Try([&] {
        unfinished = Scalar(platform, "select count(*) from tsms_sendwait where c_state in ('0', '1')");
        handed = Scalar(platform, "select count(distinct c_orcontent) from tsms_uplink");
      });
      if (unfinished == 0 && handed >= o.uplinks / kChannels * kChannels) {
        finished = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double seconds = SecondsSince(started);
  if (!host.Stop(60)) Say("the host did not stop within a minute and was killed");
  for (auto& s : sims) s->Kill();
  if (!finished) Say("the work did not finish within " + std::to_string(o.drain_seconds) + " s of the feed");

  TSPMORVConfig final_config(ini);
  std::vector<int32_t> marks;
  for (int c = 0; c < final_config.List().Count(); ++c) marks.push_back(final_config.List().Items(c)->UpSMSSeq.load());
  const MessageVerdict m = CheckMessages(platform, gateways, o.messages, kill_times, 5);
  const UplinkVerdict u = CheckUplinks(platform, gateways, o.uplinks / kChannels, marks);
  Report(o, k, m, u, seconds, host.starts(), sims[0]->starts() + sims[1]->starts());
  // Every silent fault must be followed by moving work. Who noticed, and
  // when, is reported, not judged: a worker that happened to make no call
  // during a fault (in a pause after a failure) has nothing to notice.
  int not_recovered = 0;
  for (const auto& [kind, st] : k.silent) not_recovered += st.not_recovered;
  const bool ok = finished && m.ok() && u.ok() && k.max_mark_lag <= 1 && not_recovered == 0;
  std::fprintf(stdout, "fault soak: %s\n", ok ? "PASSED" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace spmorv::soak
