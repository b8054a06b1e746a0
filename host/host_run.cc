#include "host_run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "metrics_file.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

namespace spmorv::host {
namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

constexpr int64_t kPollMs = 200;

int64_t SecondsToMs(double s) { return static_cast<int64_t>(s * 1000.0); }

// One side as the host drives it: start, is-run, stop, free.
class Side {
 public:
  Side(const char* name, PluginExports& plugin, kit::HostKit& kit, bool send)
      : name_(name), plugin_(plugin), kit_(kit), send_(send) {}

  const char* name() const { return name_; }

  // The send start returns at once: poll the starting flag, then release
  // the start thread. The receive start returns when its workers exist.
  void Start() {
    started_ = true;
    if (!send_) {
      plugin_.StartReceive(kit_.Context());
      return;
    }
    plugin_.StartSend(kit_.Context());
    while (plugin_.SendIsStarting() && !g_interrupted.load()) {
      PrintScreen(kit_);
      Clock().SleepMs(kPollMs);
    }
    plugin_.FreeStarting();
  }
  bool IsRun() const { return started_ && (send_ ? plugin_.SendIsRun() : plugin_.ReceiveIsRun()); }
  void Stop() {
    if (!started_) return;
    if (send_) {
      plugin_.StopSend();
    } else {
      plugin_.EndReceive();
    }
  }
  void Free() {
    if (!started_) return;
    if (send_) {
      plugin_.FreeSend();
    } else {
      plugin_.FreeReceive();
    }
  }

  bool watched = false;        // started, and to be kept running
  int64_t restart_due_ms = -1; // when a side that stopped by itself starts again
  int32_t restarts = 0;

 private:
  const char* name_;
  PluginExports& plugin_;
  kit::HostKit& kit_;
  bool send_;
  bool started_ = false;
};

// The counts over the whole run: the exports count a new side from 0.
class Counts {
 public:
  explicit Counts(PluginExports& plugin) : plugin_(plugin) {}
  void Read(RunResult* r) {
    r->sent = static_cast<int32_t>(sent_base_ + plugin_.SendCount());
    r->up = static_cast<int32_t>(up_base_ + plugin_.UpCount());
    r->failed = static_cast<int32_t>(failed_base_ + plugin_.FailCount());
  }
  // Before a side is freed and started again.
  void KeepSend() { sent_base_ += plugin_.SendCount(); }
  void KeepReceive() {
    up_base_ += plugin_.UpCount();
    failed_base_ += plugin_.FailCount();
  }

 private:
  PluginExports& plugin_;
  int64_t sent_base_ = 0, up_base_ = 0, failed_base_ = 0;
};

void WriteMetrics(const RunOptions& options, const RunResult& r, const Side& send, const Side& receive,
                  bool* reported) {
  if (options.metrics_file.empty()) return;
  RunMetrics m;
  m.sent = r.sent;
  m.received = r.up;
  m.failed = r.failed;
  m.send_running = send.IsRun();
  m.receive_running = receive.IsRun();
  m.send_restarts = send.restarts;
  m.receive_restarts = receive.restarts;
  std::string error;
  if (WriteMetricsFile(options.metrics_file, m, &error)) {
    *reported = false;
  } else if (!*reported) {
    std::fprintf(stderr, "morvhost: %s\n", error.c_str());
    *reported = true;  // once until a write succeeds again
  }
}

}  // namespace

void PrintScreen(kit::HostKit& kit) {
  const bool tty = isatty(STDOUT_FILENO) != 0;
  for (const auto& e : kit.DrainScreen()) {
    const char* color = e.color == 255 ? "\033[31m" : "\033[32m";
    std::printf("%s%s%s\n", tty ? color : "", GbkToUtf8(e.content).c_str(), tty ? "\033[0m" : "");
  }
  std::fflush(stdout);
}

RunResult RunSides(PluginExports& plugin, kit::HostKit& kit, const RunOptions& options) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  RunResult r;
  Side send("send", plugin, kit, true);
  Side receive("receive", plugin, kit, false);
  Side* sides[] = {&send, &receive};
  send.watched = options.send;
  receive.watched = options.receive;
  // A side without a channel would only idle (and be restarted for ever).
  if (send.watched && !plugin.UseSend()) {
    std::fprintf(stderr, "morvhost: no channel in MORV.ini has UseSend set: the send side is not started\n");
    send.watched = false;
  }
  if (receive.watched && !plugin.UseReceive()) {
    std::fprintf(stderr,
                 "morvhost: no channel in MORV.ini has UseReceive set: the receive side is not started\n");
    receive.watched = false;
  }
  if (!send.watched && !receive.watched) {
    r.nothing_to_run = true;
    return r;
  }

  const int64_t started = Clock().MonotonicMs();
  for (Side* s : sides)
    if (s->watched) s->Start();

  Counts counts(plugin);
  bool metrics_reported = false;
  int64_t next_metrics = started;
  int32_t last_sent = -1, last_up = -1, last_failed = -1;
  for (;;) {
    PrintScreen(kit);
    counts.Read(&r);
    if (r.sent != last_sent || r.up != last_up || r.failed != last_failed) {
      std::printf("[morvhost] sent %d  received %d  failed %d\n", r.sent, r.up, r.failed);
      std::fflush(stdout);
      last_sent = r.sent;
      last_up = r.up;
      last_failed = r.failed;
    }
    const bool sent_goal = options.until_sent < 0 || r.sent >= options.until_sent;
    const bool up_goal = options.until_up < 0 || r.up >= options.until_up;
    const bool has_goal = options.until_sent >= 0 || options.until_up >= 0;
    if (has_goal && sent_goal && up_goal) {
      r.goals_met = true;
      break;
    }
    if (g_interrupted.load()) {
      r.interrupted = true;
      break;
    }
    const int64_t now = Clock().MonotonicMs();
    if (options.max_seconds > 0 && now - started >= SecondsToMs(options.max_seconds)) break;

    // A side that stopped by itself: freed and started again after the
    // pause, as the operator restarts the service.
    for (Side* s : sides) {
      if (!s->watched) continue;
      if (s->restart_due_ms < 0) {
        if (s->IsRun()) continue;
        if (!options.restart) {
          std::printf("[morvhost] the %s side stopped by itself\n", s->name());
          s->watched = false;
          continue;
        }
        std::printf("[morvhost] the %s side stopped by itself: starting it again in %g s\n", s->name(),
                    options.restart_pause);
        std::fflush(stdout);
        s->restart_due_ms = now + SecondsToMs(options.restart_pause);
      } else if (now >= s->restart_due_ms) {
        if (s == &send) {
          counts.KeepSend();
        } else {
          counts.KeepReceive();
        }
        s->Free();
        s->Start();
        ++s->restarts;
        s->restart_due_ms = -1;
      }
    }
    r.send_restarts = send.restarts;
    r.receive_restarts = receive.restarts;
    if (!send.watched && !receive.watched) {
      r.stopped_by_itself = true;
      break;
    }
    if (now >= next_metrics) {
      WriteMetrics(options, r, send, receive, &metrics_reported);
      next_metrics = now + SecondsToMs(options.metrics_interval);
    }
    Clock().SleepMs(kPollMs);
  }

  // Stop: raise the requests, poll is-run until false, then free.
  for (Side* s : sides) s->Stop();
  while (send.IsRun() || receive.IsRun()) {
    PrintScreen(kit);
    Clock().SleepMs(kPollMs);
  }
  counts.Read(&r);
  for (Side* s : sides) s->Free();
  r.send_restarts = send.restarts;
  r.receive_restarts = receive.restarts;
  WriteMetrics(options, r, send, receive, &metrics_reported);
  PrintScreen(kit);
  return r;
}

}  // namespace spmorv::host
