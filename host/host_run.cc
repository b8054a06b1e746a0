#include "host_run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/text_encoding.h"

namespace spmorv::host {
namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

constexpr auto kPollStep = std::chrono::milliseconds(200);

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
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

  const auto started = std::chrono::steady_clock::now();
  RunResult r;
  auto read_counts = [&] {
    r.sent = plugin.SendCount();
    r.up = plugin.UpCount();
    r.failed = plugin.FailCount();
  };

  // Send side: the start returns at once; the host polls the starting
  // flag, then releases the start thread.
  if (options.send) {
    plugin.StartSend(kit.Context());
    while (plugin.SendIsStarting() && !g_interrupted.load()) {
      PrintScreen(kit);
      std::this_thread::sleep_for(kPollStep);
    }
    plugin.FreeStarting();
  }
  // Receive side: the start returns when every worker exists.
  if (options.receive) plugin.StartReceive(kit.Context());

  int32_t last_sent = -1, last_up = -1, last_failed = -1;
  for (;;) {
    PrintScreen(kit);
    read_counts();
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
    if (g_interrupted.load()) break;
    if (options.max_seconds > 0 && SecondsSince(started) >= options.max_seconds) break;
    const bool anything_runs = (options.send && plugin.SendIsRun()) ||
                               (options.receive && plugin.ReceiveIsRun());
    if (!anything_runs) break;
    std::this_thread::sleep_for(kPollStep);
  }

  // Stop: raise the requests, poll is-run until false, then free.
  if (options.send) plugin.StopSend();
  if (options.receive) plugin.EndReceive();
  while ((options.send && plugin.SendIsRun()) || (options.receive && plugin.ReceiveIsRun())) {
    PrintScreen(kit);
    std::this_thread::sleep_for(kPollStep);
  }
  read_counts();
  if (options.send) plugin.FreeSend();
  if (options.receive) plugin.FreeReceive();
  PrintScreen(kit);
  return r;
}

}  // namespace spmorv::host
