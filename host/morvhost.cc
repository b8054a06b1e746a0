// morvhost: a stand-in for the SMS platform. It loads libSPMORV.so the way
// the platform loads the plug-in (dlopen, then each export by name), builds
// the host context with the host kit, drives the exports in the platform's
// order and prints the service log's screen entries as they come.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel_commands.h"
#include "folder_lock.h"
#include "host_run.h"
#include "host_settings.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "plugin_exports.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;          // stopped on request, after --seconds or at the goals
constexpr int kStartFailed = 1;   // not loaded, folder in use, nothing to run, sides gave up
constexpr int kUsage = 2;         // a wrong command, option or setting; nothing was started
constexpr int kGoalsMissed = 3;   // the goals were not reached in time

const char kUsageText[] =
    "usage: morvhost [options] COMMAND\n"
    "\n"
    "Loads the SPMORV plug-in as the SMS platform does and drives it.\n"
    "\n"
    "commands:\n"
    "  version        print the plug-in's version report\n"
    "  pipes          print the configured channels (GetSPMORVPipe)\n"
    "  config         open the channel configuration dialog on MORV.ini (SPMORVSet)\n"
    "  channels list | show N | add [KEY=VALUE...] | set N KEY=VALUE... | delete N\n"
    "                 edit MORV.ini without a display, by the dialog's rules; N is a\n"
    "                 channel's PipeNO, KEY a MORV.ini key\n"
    "  settings       print the settings in force (passwords masked)\n"
    "  run            start the send and receive sides, show the log and the counts,\n"
    "                 and stop both on SIGINT or SIGTERM, after --seconds or at the goals\n"
    "\n"
    "options (each also a line 'name = value' of the settings file):\n"
    "  --settings FILE         read the settings from FILE first; options override it\n";

const char kStatusText[] =
    "\n"
    "yes/no settings stand alone for yes, or take =yes / =no.\n"
    "exit status: 0 stopped on request, after --seconds or at the goals; 1 a start\n"
    "that failed (plug-in not loaded, folder in use, no channel for the sides, sides\n"
    "that stopped by themselves with restart=no); 2 a wrong command or setting;\n"
    "3 the goals were not reached in time.\n";

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The plug-in beside morvhost (the build tree), else in the project's own
// library folder of an installed tree (SPMORV_PLUGIN_DIR, relative to the
// folder of the executable).
std::string DefaultPlugin() {
  const std::string beside = ExecutableFolder() + "/libSPMORV.so";
#ifdef SPMORV_PLUGIN_DIR
  if (access(beside.c_str(), F_OK) != 0)
    return ExecutableFolder() + "/" SPMORV_PLUGIN_DIR "/libSPMORV.so";
#endif
  return beside;
}

void PrintUsage(std::FILE* to) {
  std::fputs(kUsageText, to);
  std::fputs(spmorv::host::SettingsHelp().c_str(), to);
  std::fputs(kStatusText, to);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "morvhost: %s\n", message.c_str());
  return kUsage;
}

void PrintPipes(spmorv::host::PluginExports& plugin) {
  std::vector<char> buf(SPMORV_PIPE_BUFFER_SIZE, '\0');
  plugin.Pipes(buf.data());
  const std::string text = spmorv::GbkToUtf8(buf.data());
  std::printf("send: %s  receive: %s\n", plugin.UseSend() ? "yes" : "no",
              plugin.UseReceive() ? "yes" : "no");
  if (text.empty()) std::printf("(no channel configured)\n");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const auto comma = entry.find(',');
    std::printf("  %-6s %s\n", entry.substr(0, comma).c_str(),
                comma == std::string::npos ? "" : entry.substr(comma + 1).c_str());
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  spmorv::host::CommandLine line;
  std::string error;
  if (!spmorv::host::ParseCommandLine(argc, argv, &line, &error)) return UsageError(error);
  if (line.help) {
    PrintUsage(stdout);
    return kDone;
  }
  const std::string& command = line.command;
  if (command.empty()) {
    PrintUsage(stderr);
    return kUsage;
  }
  if (command != "version" && command != "pipes" && command != "config" && command != "run" &&
      command != "settings" && command != "channels")
    return UsageError("unknown command '" + command + "' (morvhost --help lists them)");
  if (command != "channels" && !line.words.empty())
    return UsageError("unexpected argument '" + line.words[0] + "'");

  spmorv::host::HostSettings& settings = line.settings;
  if (settings.lib.empty()) settings.lib = DefaultPlugin();
  if (settings.home.empty()) settings.home = ExecutableFolder();
  if (command == "settings") {
    std::fputs(spmorv::host::FormatSettings(settings).c_str(), stdout);
    return kDone;
  }

  // The plug-in finds MORV.ini beside the host's executable, or in
  // MORV_HOME: set it before the library loads and reads the file.
  setenv("MORV_HOME", settings.home.c_str(), 1);

  // A run, and every edit of the channels, holds the folder: the receive
  // workers save the whole channel list after each uplink, so an edit made
  // beside a run would be lost.
  spmorv::host::FolderLock lock;
  const bool edits = command == "run" || command == "config" ||
                     (command == "channels" && spmorv::host::ChannelCommandEdits(line.words));
  std::string lock_name = command;
  for (const std::string& w : line.words) lock_name += " " + w;
  if (lock_name.size() > 60) lock_name.resize(60);
  if (edits && !lock.TryLock(settings.home, command == "channels" ? lock_name : command, &error)) {
    std::fprintf(stderr, "morvhost: %s\n", error.c_str());
    return kStartFailed;
  }

  spmorv::kit::HostKit kit(settings.host);
  if (command == "channels") {
    return spmorv::host::RunChannelCommand(line.words, settings.home + "/MORV.ini", kit.Context(), stdout,
                                           stderr);
  }
  if (!settings.host.log_dir.empty()) kit.OpenLogFile();

  spmorv::host::PluginExports plugin;
  if (!plugin.Load(settings.lib, &error)) {
    std::fprintf(stderr, "morvhost: cannot load %s: %s\n", settings.lib.c_str(), error.c_str());
    return kStartFailed;
  }

  int status = kDone;
  if (command == "version") {
    char buf[SPMORV_VERSION_BUFFER_SIZE + 1] = {};
    plugin.Version(buf);
    std::printf("%s\n", buf);
  } else if (command == "config") {
    // No window of our own to own the dialog; the export returns when the
    // dialog closes (or at once, with a log line, when none can be shown).
    plugin.ConfigDialog(0, kit.Context());
  } else if (command == "run") {
    const spmorv::host::RunOptions& run = settings.run;
    const spmorv::host::RunResult r = spmorv::host::RunSides(plugin, kit, run);
    std::printf("[morvhost] done: sent %d  received %d  failed %d\n", r.sent, r.up, r.failed);
    const bool has_goal = run.until_sent >= 0 || run.until_up >= 0;
    if (r.nothing_to_run || r.stopped_by_itself) {
      status = kStartFailed;
    } else if (has_goal && !r.goals_met && !r.interrupted) {
      status = kGoalsMissed;
    }
  } else {
    PrintPipes(plugin);
  }
  spmorv::host::PrintScreen(kit);
  return status;
}
