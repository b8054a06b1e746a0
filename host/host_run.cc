#include "host_run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "console.h"
#include "metrics_file.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "service_notify.h"

namespace spmorv::host {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_reload{false};

void OnInterrupt(int) { g_interrupted.store(true); }
void OnHangUp(int) { g_reload.store(true); }

constexpr int64_t kPollMs = 200;
constexpr int64_t kScreenPollMs = 100;
constexpr int64_t kWaitNoticeMs = 10000;   // a line this often while a stop waits
constexpr int64_t kStatusEveryMs = 1000;   // the service manager's status line at most this often

int64_t SecondsToMs(double s) { return static_cast<int64_t>(s * 1000.0); }

enum class SideKind { kSend, kReceive };

// What the screen told about one side since its last start.
struct SideReport {
  int workers_ran = 0;
  std::string last_error;
};

// Takes the screen entries off the host's log on a thread of its own, so
// that the live log never waits for a start or a stop on the main thread;
// says every 10 s what a stop waits for.
class ScreenWatch {
 public:
  explicit ScreenWatch(kit::HostKit* kit) : kit_(kit) { Resume(kit); }
  ~ScreenWatch() { Pause(); }

  // Stops looking at the kit (the last entries printed): before it goes.
  void Pause() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
    Drain();
  }
  void Resume(kit::HostKit* kit) {
    kit_ = kit;
    stop_.store(false);
    thread_ = std::thread([this] { Loop(); });
  }

  // While a stop waits for `what`; empty: no wait.
  void Waiting(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (what == waiting_for_) return;
    waiting_for_ = what;
    wait_started_ms_ = Clock().MonotonicMs();
    next_notice_ms_ = wait_started_ms_ + kWaitNoticeMs;
  }

  // From now on the waits are those of a stop, and are told.
  void Stopping(bool stopping) { stopping_.store(stopping); }

  SideReport Report(SideKind side) {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_[static_cast<int>(side)];
  }
  void ResetReport(SideKind side) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_[static_cast<int>(side)] = SideReport();
  }

 private:
  void Loop() {
    while (!stop_.load()) {
      Drain();
      Notice();
      Clock().SleepMs(kScreenPollMs);
    }
  }

  void Drain() {
    const bool tty = isatty(STDOUT_FILENO) != 0;
    for (const auto& e : kit_->DrainScreen()) {
      const bool error = e.color == 255;
      const std::string text = GbkToUtf8(e.content);
      Classify(error, text);
      const char* color = error ? "\033[31m" : "\033[32m";
      ScreenLine(error ? Priority::kError : Priority::kInfo,
                 tty ? color + text + "\033[0m" : text);
    }
  }

  // The workers tag their lines "[MORV通道N发送线程M]" and "[MORV通道N接收线程]";
  // the sides' own start errors name the side.
  void Classify(bool error, const std::string& text) {
    const bool send = text.find("发送线程") != std::string::npos;
    const bool receive = text.find("接收线程") != std::string::npos ||
                         text.find("短信接收") != std::string::npos ||
                         text.find("接收短信") != std::string::npos;
    if (send == receive) return;
    std::lock_guard<std::mutex> lock(mutex_);
    SideReport& r = reports_[send ? 0 : 1];
    if (text.find("开始运行") != std::string::npos) ++r.workers_ran;
    if (error) r.last_error = text;
  }

  void Notice() {
    std::string line;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int64_t now = Clock().MonotonicMs();
      if (waiting_for_.empty() || now < next_notice_ms_) return;
      if (!stopping_.load() && !g_interrupted.load()) return;
      next_notice_ms_ = now + kWaitNoticeMs;
      line = "[morvhost] stopping: still waiting for " + waiting_for_ + " (" +
             std::to_string((now - wait_started_ms_) / 1000) + " s)";
    }
    ScreenLine(Priority::kWarning, line);
  }

  kit::HostKit* kit_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string waiting_for_;
  int64_t wait_started_ms_ = 0;
  int64_t next_notice_ms_ = 0;
  SideReport reports_[2];
};

// One side as the host drives it: start, is-run, stop, free.
class Side {
 public:
  Side(SideKind kind, RunHost& host, ScreenWatch& screen) : kind_(kind), host_(host), screen_(screen) {}

  const char* name() const { return kind_ == SideKind::kSend ? "send" : "receive"; }
  SideKind kind() const { return kind_; }

  // The send start returns at once: poll the starting flag, then release
  // the start thread. The receive start returns when its workers exist
  // (a second per channel, on this thread).
  void Start() {
    PluginExports& plugin = host_.Plugin();
    screen_.ResetReport(kind_);
    started_ = true;
    if (kind_ == SideKind::kReceive) {
      screen_.Waiting("the receive side's start");
      plugin.StartReceive(host_.Kit().Context());
      screen_.Waiting("");
      return;
    }
    plugin.StartSend(host_.Kit().Context());
    while (plugin.SendIsStarting() && !g_interrupted.load()) Clock().SleepMs(kPollMs);
    screen_.Waiting("the send side's start");
    plugin.FreeStarting();
    screen_.Waiting("");
  }
  bool started() const { return started_; }
  bool IsRun() const {
    if (!started_) return false;
    PluginExports& plugin = host_.Plugin();
    return kind_ == SideKind::kSend ? plugin.SendIsRun() : plugin.ReceiveIsRun();
  }
  void Stop() {
    if (!started_) return;
    screen_.Waiting("the " + std::string(name()) + " side's stop request");
    if (kind_ == SideKind::kSend) {
      host_.Plugin().StopSend();
    } else {
      host_.Plugin().EndReceive();
    }
    screen_.Waiting("");
  }
  void Free() {
    if (!started_) return;
    screen_.Waiting("the " + std::string(name()) + " side's workers to be freed");
    if (kind_ == SideKind::kSend) {
      host_.Plugin().FreeSend();
    } else {
      host_.Plugin().FreeReceive();
    }
    screen_.Waiting("");
    started_ = false;
  }

  bool watched = false;        // to be kept running
  int64_t start_due_ms = -1;   // when it is (re)started; -1: it runs
  int32_t restarts = 0;

 private:
  SideKind kind_;
  RunHost& host_;
  ScreenWatch& screen_;
  bool started_ = false;
};

// The counts over the whole run: the exports count a new side from 0.
class Counts {
 public:
  explicit Counts(RunHost& host) : host_(host) {}
  void Read(RunResult* r) {
    PluginExports& plugin = host_.Plugin();
    r->sent = static_cast<int32_t>(sent_base_ + plugin.SendCount());
    r->up = static_cast<int32_t>(up_base_ + plugin.UpCount());
    r->failed = static_cast<int32_t>(failed_base_ + plugin.FailCount());
  }
  // Before a side is freed.
  void Keep(SideKind side) {
    PluginExports& plugin = host_.Plugin();
    if (side == SideKind::kSend) {
      sent_base_ += plugin.SendCount();
      return;
    }
    up_base_ += plugin.UpCount();
    failed_base_ += plugin.FailCount();
  }

 private:
  RunHost& host_;
  int64_t sent_base_ = 0, up_base_ = 0, failed_base_ = 0;
};

std::string CountsText(const RunResult& r) {
  return "sent " + std::to_string(r.sent) + "  received " + std::to_string(r.up) + "  failed " +
         std::to_string(r.failed);
}

class Run {
 public:
  explicit Run(RunHost& host)
      : host_(host),
        screen_(&host.Kit()),
        send_(SideKind::kSend, host, screen_),
        receive_(SideKind::kReceive, host, screen_),
        counts_(host) {}

  RunResult Go();

 private:
  bool ChooseSides();
  bool StartDueSides(int64_t now);
  void WatchSides(int64_t now);
  void StopSides();
  void Reload();
  void WriteMetrics(bool final_write);
  void Status(int64_t now);

  RunHost& host_;
  ScreenWatch screen_;
  Side send_;
  Side receive_;
  Side* sides_[2] = {&send_, &receive_};
  Counts counts_;
  RunResult r_;
  bool ready_ = false;
  bool metrics_reported_ = false;
  int64_t next_status_ms_ = 0;
  std::string last_status_;
};

// Which sides to run: those asked for that have a channel.
bool Run::ChooseSides() {
  const RunOptions& options = host_.Options();
  PluginExports& plugin = host_.Plugin();
  send_.watched = options.send;
  receive_.watched = options.receive;
  // A side without a channel would only idle (and be restarted for ever).
  if (send_.watched && !plugin.UseSend()) {
    ErrorLine(Priority::kWarning, "no channel in MORV.ini has UseSend set: the send side is not started");
    send_.watched = false;
  }
  if (receive_.watched && !plugin.UseReceive()) {
    ErrorLine(Priority::kWarning,
              "no channel in MORV.ini has UseReceive set: the receive side is not started");
    receive_.watched = false;
  }
  const int64_t now = Clock().MonotonicMs();
  for (Side* s : sides_) s->start_due_ms = s->watched ? now : -1;
  return send_.watched || receive_.watched;
}

// Starts the sides whose start is due, once the platform connection
// opens. False when the run must end (the platform failed, restarts off).
bool Run::StartDueSides(int64_t now) {
  bool due = false;
  for (Side* s : sides_) due = due || (s->watched && s->start_due_ms >= 0 && now >= s->start_due_ms);
  if (!due) return true;
  const RunOptions& options = host_.Options();
  const std::string problem = host_.PlatformProblem();
  if (!problem.empty()) {
    ErrorLine(Priority::kError, "cannot connect to the platform database: " + problem);
    if (!options.restart) return false;
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g", options.restart_pause);
    ScreenLine(Priority::kWarning,
               std::string("[morvhost] trying the platform connection again in ") + pause + " s");
    // Still starting: the service manager waits for the platform too.
    NotifyService("EXTEND_TIMEOUT_USEC=" + std::to_string(SecondsToMs(options.restart_pause) * 2000 + 30000000) +
                  "\nSTATUS=waiting for the platform database: " + problem);
    for (Side* s : sides_)
      if (s->watched && s->start_due_ms >= 0 && now >= s->start_due_ms)
        s->start_due_ms = now + SecondsToMs(options.restart_pause);
    return true;
  }
  for (Side* s : sides_) {
    if (!s->watched || s->start_due_ms < 0 || now < s->start_due_ms) continue;
    if (s->started()) {
      counts_.Keep(s->kind());
      s->Free();
      ++s->restarts;
    }
    s->Start();
    s->start_due_ms = -1;
    if (g_interrupted.load()) return true;
  }
  bool all_started = true;
  for (Side* s : sides_) all_started = all_started && (!s->watched || s->start_due_ms < 0);
  if (all_started && !ready_) {
    ready_ = true;
    counts_.Read(&r_);
    NotifyReady(CountsText(r_));
  }
  return true;
}

// A side that stopped by itself: freed and started again after the pause,
// as the operator restarts the service.
void Run::WatchSides(int64_t now) {
  const RunOptions& options = host_.Options();
  for (Side* s : sides_) {
    if (!s->watched || s->start_due_ms >= 0 || s->IsRun()) continue;
    const SideReport report = screen_.Report(s->kind());
    std::string line = "[morvhost] " + StoppedByItselfLine(s->name(), report.workers_ran, report.last_error);
    if (!options.restart) {
      ScreenLine(Priority::kWarning, line);
      s->watched = false;
      continue;
    }
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g", options.restart_pause);
    ScreenLine(Priority::kWarning, line + ": starting it again in " + pause + " s");
    s->start_due_ms = now + SecondsToMs(options.restart_pause);
  }
}

// Stop requests, then is-run polled until false (a line every 10 s while
// it waits), then free.
void Run::StopSides() {
  screen_.Stopping(true);
  for (Side* s : sides_) s->Stop();
  for (;;) {
    std::string waiting;
    for (Side* s : sides_)
      if (s->IsRun()) waiting += std::string(waiting.empty() ? "" : " and ") + "the " + s->name() + " side's workers";
    if (waiting.empty()) break;
    screen_.Waiting(waiting + " to end");
    Clock().SleepMs(kPollMs);
  }
  screen_.Waiting("");
  counts_.Read(&r_);
  for (Side* s : sides_) {
    counts_.Keep(s->kind());
    s->Free();
  }
  screen_.Stopping(false);
}

void Run::WriteMetrics(bool final_write) {
  const RunOptions& options = host_.Options();
  if (options.metrics_file.empty()) return;
  RunMetrics m;
  m.sent = r_.sent;
  m.received = r_.up;
  m.failed = r_.failed;
  // Once stopped, nothing runs, whatever the exports still answer.
  m.send_running = !final_write && send_.IsRun();
  m.receive_running = !final_write && receive_.IsRun();
  m.send_restarts = send_.restarts;
  m.receive_restarts = receive_.restarts;
  m.log_lines_failed = host_.LogLinesFailed();
  m.written_at = static_cast<int64_t>(time(nullptr));
  std::string error;
  if (WriteMetricsFile(options.metrics_file, m, &error)) {
    metrics_reported_ = false;
  } else if (!metrics_reported_) {
    ErrorLine(Priority::kError, error);
    metrics_reported_ = true;  // once until a write succeeds again
  }
}

void Run::Status(int64_t now) {
  if (now < next_status_ms_) return;
  const std::string status = CountsText(r_);
  if (status == last_status_) return;
  next_status_ms_ = now + kStatusEveryMs;
  last_status_ = status;
  if (ready_) NotifyStatus(status);
}

// SIGHUP: the new settings and MORV.ini are checked with the sides
// running; a bad file is refused and the sides go on. Otherwise both sides
// stop and start again on the new ones.
void Run::Reload() {
  std::string error;
  if (!host_.PrepareReload(&error)) {
    ErrorLine(Priority::kError, "reload refused, the sides go on as they were: " + error);
    return;
  }
  NotifyReloading();
  ScreenLine(Priority::kInfo, "[morvhost] reloading: stopping the sides");
  StopSides();
  ScreenLine(Priority::kInfo, "[morvhost] reloading: the sides are stopped");
  screen_.Pause();
  const bool applied = host_.ApplyReload(&error);
  screen_.Resume(&host_.Kit());
  if (!applied) {
    ErrorLine(Priority::kError, "reload failed: " + error);
    for (Side* s : sides_) s->watched = false;
    r_.reload_failed = true;
    return;
  }
  ready_ = false;
  if (!ChooseSides()) {
    r_.nothing_to_run = true;
    return;
  }
  ScreenLine(Priority::kInfo, "[morvhost] reloading: starting the sides");
}

RunResult Run::Go() {
  if (!ChooseSides()) {
    r_.nothing_to_run = true;
    return r_;
  }
  const int64_t started = Clock().MonotonicMs();
  int64_t next_metrics = started;
  int32_t last_sent = -1, last_up = -1, last_failed = -1;
  for (;;) {
    int64_t now = Clock().MonotonicMs();
    if (!g_interrupted.load() && !StartDueSides(now)) {
      r_.platform_failed = true;
      break;
    }
    counts_.Read(&r_);
    if (r_.sent != last_sent || r_.up != last_up || r_.failed != last_failed) {
      ScreenLine(Priority::kInfo, "[morvhost] " + CountsText(r_));
      last_sent = r_.sent;
      last_up = r_.up;
      last_failed = r_.failed;
    }
    const RunOptions& options = host_.Options();
    const bool sent_goal = options.until_sent < 0 || r_.sent >= options.until_sent;
    const bool up_goal = options.until_up < 0 || r_.up >= options.until_up;
    const bool has_goal = options.until_sent >= 0 || options.until_up >= 0;
    if (has_goal && sent_goal && up_goal) {
      r_.goals_met = true;
      break;
    }
    if (g_interrupted.load()) {
      r_.interrupted = true;
      break;
    }
    now = Clock().MonotonicMs();
    if (options.max_seconds > 0 && now - started >= SecondsToMs(options.max_seconds)) break;
    if (g_reload.exchange(false)) {
      Reload();
      if (r_.reload_failed || r_.nothing_to_run) break;
      continue;
    }
    WatchSides(now);
    r_.send_restarts = send_.restarts;
    r_.receive_restarts = receive_.restarts;
    if (!send_.watched && !receive_.watched) {
      r_.stopped_by_itself = true;
      break;
    }
    Status(now);
    if (now >= next_metrics) {
      WriteMetrics(false);
      next_metrics = now + SecondsToMs(options.metrics_interval);
    }
    Clock().SleepMs(kPollMs);
  }

  NotifyStopping();
  StopSides();
  r_.send_restarts = send_.restarts;
  r_.receive_restarts = receive_.restarts;
  WriteMetrics(true);
  screen_.Pause();
  return r_;
}

}  // namespace

void PrintScreen(kit::HostKit& kit) {
  const bool tty = isatty(STDOUT_FILENO) != 0;
  for (const auto& e : kit.DrainScreen()) {
    const bool error = e.color == 255;
    const std::string text = GbkToUtf8(e.content);
    ScreenLine(error ? Priority::kError : Priority::kInfo,
               tty ? (error ? "\033[31m" : "\033[32m") + text + "\033[0m" : text);
  }
}

std::string StoppedByItselfLine(const char* side, int workers_ran, const std::string& last_error) {
  std::string line = std::string("the ") + side + " side stopped by itself (" + std::to_string(workers_ran) +
                     (workers_ran == 1 ? " worker" : " workers") + " ran; ";
  line += last_error.empty() ? "it logged no error)" : "its last error: " + last_error + ")";
  return line;
}

RunResult RunSides(RunHost& host) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnHangUp;
  sigaction(SIGHUP, &sa, nullptr);
  Run run(host);
  return run.Go();
}

}  // namespace spmorv::host
