/*
 * Runs the host from start to exit status: RunCommand opens a Session, hands it to RunSides as its
 * RunHost, and turns the result into a status. Session owns the settings, the kit, the log writer
 * and the plug-in, and serves RunSides through its overrides. A reload takes two calls:
 * PrepareReload checks the new settings without touching the running ones, then ApplyReload tears
 * the old parts down and builds new ones.
 */
#include "run_command.h"

#include <memory>

#include "config/channel_list_report.h"
#include "config/morv_config.h"
#include "config/odbc_connection_fields.h"
#include "console.h"
#include "db/db_connection.h"
#include "db/db_error.h"
#include "host_run.h"
#include "host_text.h"
#include "log_sink.h"
#include "metrics_file.h"
#include "platform/text_encoding.h"
#include "plugin_exports.h"

namespace spmorv::host {
namespace {

constexpr int kDone = 0;
constexpr int kStartFailed = 1;
constexpr int kUsage = 2;
constexpr int kGoalsMissed = 3;

class Session : public RunHost {
 public:
  Session(int argc, char** argv, const HostSettings& settings)
      : argc_(argc), argv_(argv), settings_(settings), kit_(std::make_unique<kit::HostKit>(settings.host)) {}

  // The log's writer and the plug-in; the exit status when either fails.
  int Open() {
    std::string error;
    if (!settings_.host.log_dir.empty() && !sink_.Start(*kit_, settings_.host, &error)) {
      ErrorLine(Priority::kError, error);
      return kUsage;
    }
    if (!plugin_.Load(settings_.lib, &error)) {
      ErrorLine(Priority::kError, "cannot load " + settings_.lib + ": " + error);
      return kStartFailed;
    }
    // Reached only once the plug-in has loaded, so a failed start leaves the old metrics files in
    // place.
    if (!settings_.run.metrics_file.empty()) RemoveStaleMetricsFiles(settings_.run.metrics_file);
    return kDone;
  }

  PluginExports& Plugin() override { return plugin_; }
  kit::HostKit& Kit() override { return *kit_; }
  const RunOptions& Options() override { return settings_.run; }
  int64_t LogLinesFailed() override { return sink_.FailedLines(); }

  // Opens a connection of its own just to test the platform database; an empty result means it
  // worked, otherwise it is the exception's text with passwords masked.
  std::string PlatformProblem() override {
    try {
      TDbConnection connection(settings_.host.platform_connection);
      connection.Open();
      connection.Close();
      return "";
    } catch (const std::exception& e) {
      return GbkToUtf8(MaskPasswords(e.what()));
    }
  }

  bool PrepareReload(std::string* error) override {
    CommandLine line;
    if (!ParseCommandLine(argc_, argv_, &line, error)) return false;
    HostSettings& next = line.settings;
    // A command line that leaves lib or home empty keeps the value in use.
    if (next.lib.empty()) next.lib = settings_.lib;
    if (next.home.empty()) next.home = settings_.home;
    if (next.home != settings_.home) {
      *error = "home cannot change while morvhost runs (" + settings_.home + " to " + next.home +
               "): restart it";
      return false;
    }
    const std::string ini = next.home + "/MORV.ini";
    *error = ChannelFileProblem(ini);
    if (!error->empty()) return false;
    const TSPMORVConfig config(ini);
    // A side counts only if the options ask for it and a channel serves it: with receive off and
    // only receiving channels, the reload is refused.
    const bool sends = next.run.send && AnyChannelSends(config.List());
    const bool receives = next.run.receive && AnyChannelReceives(config.List());
    if (!sends && !receives) {
      *error = ini + ": no channel for the sides to run";
      return false;
    }
    if (!next.host.log_dir.empty()) {
      const std::string problem = LogFolderProblem(next.host.log_dir);
      if (!problem.empty()) {
        *error = "log-dir " + next.host.log_dir + ": " + problem;
        return false;
      }
    }
    pending_ = std::make_unique<HostSettings>(next);
    return true;
  }

  // Needs a successful PrepareReload first, as pending_ is dereferenced unchecked. The writer and
  // the plug-in stop before the kit they use is replaced, and references from Kit() die with the
  // old kit. On failure the old settings are already gone, so the run cannot fall back to them.
  bool ApplyReload(std::string* error) override {
    settings_ = *pending_;
    pending_.reset();
    sink_.Stop();
    plugin_.Unload();
    kit_ = std::make_unique<kit::HostKit>(settings_.host);
    if (!settings_.host.log_dir.empty() && !sink_.Start(*kit_, settings_.host, error)) return false;
    if (!plugin_.Load(settings_.lib, error)) {
      *error = "cannot load " + settings_.lib + ": " + *error;
      return false;
    }
    return true;
  }

 private:
  int argc_;
  char** argv_;
  HostSettings settings_;
  std::unique_ptr<HostSettings> pending_;
  // Declared so that the plug-in goes first, then the log's writer, then
  // the kit the two of them use.
  std::unique_ptr<kit::HostKit> kit_;
  LogSink sink_;
  PluginExports plugin_;
};

}  // namespace

int RunCommand(int argc, char** argv, const HostSettings& settings, const RunStart& start) {
  InitConsole();
  ScreenLine(Priority::kInfo, start.line);
  for (const std::string& warning : start.warnings) ErrorLine(Priority::kWarning, warning);
  Session session(argc, argv, settings);
  const int opened = session.Open();
  if (opened != kDone) return opened;
  const RunResult r = RunSides(session);
  ScreenLine(Priority::kInfo, "[morvhost] done: sent " + std::to_string(r.sent) + "  received " +
                                  std::to_string(r.up) + "  failed " + std::to_string(r.failed));
  // Read after the run, so goals from a reload replace the first ones. A negative value means no
  // goal; 0 is already a goal.
  const RunOptions& run = session.Options();
  const bool has_goal = run.until_sent >= 0 || run.until_up >= 0;
  // Failures outrank goals: a failed run returns 1 even if it also missed its goals. An
  // interrupted run with missed goals returns 0.
  if (r.nothing_to_run || r.stopped_by_itself || r.platform_failed || r.reload_failed) return kStartFailed;
  if (has_goal && !r.goals_met && !r.interrupted) return kGoalsMissed;
  return kDone;
}

}  // namespace spmorv::host
