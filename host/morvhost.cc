// morvhost: a stand-in for the SMS platform. It loads libSPMORV.so the way
// the platform loads the plug-in (dlopen, then each export by name), builds
// the host context with the host kit, drives the exports in the platform's
// order and prints the service log's screen entries as they come.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel_commands.h"
#include "config/morv_config.h"
#include "config/odbc_connection_fields.h"
#include "config/version.h"
#include "folder_lock.h"
#include "host_run.h"
#include "host_settings.h"
#include "host_text.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "plugin_exports.h"
#include "run_command.h"
#include "shared_gateways.h"
#include "status_command.h"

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
    "  status         whether a run holds the folder of MORV.ini: its process, command,\n"
    "                 start time and the counts of its metrics file (exit 0 running,\n"
    "                 3 not, 1 the lock file cannot be read)\n"
    "  run            start the send and receive sides, show the log and the counts\n"
    "                 (sent counts parts), and stop both on SIGINT or SIGTERM, after\n"
    "                 --seconds or at the goals\n"
    "\n"
    "also:\n"
    "  --help                  this text\n"
    "  --version               morvhost's and the plug-in's versions (no database is opened)\n"
    "\n"
    "options (each also a line 'name = value' of the settings file, UTF-8):\n"
    "  --settings FILE         read the settings from FILE first; options override it\n";

const char kStatusText[] =
    "\n"
    "yes/no settings stand alone for yes, or take =yes / =no.\n"
    "exit status: 0 stopped on request, after --seconds or at the goals; 1 a start\n"
    "that failed (plug-in not loaded, folder in use, MORV.ini unreadable, no channel\n"
    "for the sides, sides that stopped by themselves with restart=no, no display for\n"
    "config); 2 a wrong command or setting; 3 the goals were not reached in time,\n"
    "or for status: no run holds the folder.\n";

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

// The screen entries of a command other than run; true when one of them
// is the library's refusal to show the configuration dialog.
bool PrintEntriesSeeingDialogRefusal(spmorv::kit::HostKit& kit) {
  static const std::string refusal = spmorv::Gbk(u8"无法显示MORV通道配置窗口");
  bool refused = false;
  const bool tty = isatty(STDOUT_FILENO) != 0;
  for (const auto& e : kit.DrainScreen()) {
    refused = refused || e.content.find(refusal) != std::string::npos;
    const char* color = e.color == 255 ? "\033[31m" : "\033[32m";
    std::printf("%s%s%s\n", tty ? color : "", spmorv::GbkToUtf8(e.content).c_str(), tty ? "\033[0m" : "");
  }
  std::fflush(stdout);
  return refused;
}

int PrintVersions(const std::string& lib) {
  std::printf("morvhost %s (%s)\n", spmorv::kPluginVersion, spmorv::kPluginBuildDate);
  spmorv::host::PluginExports plugin;
  std::string error;
  if (!plugin.Load(lib, &error)) {
    std::fprintf(stderr, "morvhost: cannot load %s: %s\n", lib.c_str(), error.c_str());
    return kStartFailed;
  }
  char buf[SPMORV_VERSION_BUFFER_SIZE + 1] = {};
  plugin.Version(buf);
  std::printf("plug-in %s: %s\n", lib.c_str(), buf);
  return kDone;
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
  spmorv::host::HostSettings& settings = line.settings;
  if (settings.lib.empty()) settings.lib = DefaultPlugin();
  if (settings.home.empty()) settings.home = ExecutableFolder();
  // The plug-in finds MORV.ini beside the host's executable, or in
  // MORV_HOME: set it before the library loads and reads the file.
  setenv("MORV_HOME", settings.home.c_str(), 1);
  if (line.version) return PrintVersions(settings.lib);
  if (command.empty()) {
    PrintUsage(stderr);
    return kUsage;
  }
  if (command != "version" && command != "pipes" && command != "config" && command != "run" &&
      command != "settings" && command != "channels" && command != "status")
    return UsageError("unknown command '" + spmorv::MaskPasswords(command) + "' (morvhost --help lists them)");
  if (command != "channels" && !line.words.empty())
    return UsageError("unexpected argument '" + spmorv::MaskPasswords(line.words[0]) + "'");

  if (command == "settings") {
    std::fputs(spmorv::host::FormatSettings(settings).c_str(), stdout);
    return kDone;
  }
  if (command == "status")
    return spmorv::host::RunStatusCommand(settings.home, settings.run.metrics_file, stdout, stderr);

  // A run, and every edit of the channels, holds the folder: the receive
  // workers save the whole channel list after each uplink, so an edit made
  // beside a run would be lost.
  spmorv::host::FolderLock lock;
  const bool edits = command == "run" || command == "config" ||
                     (command == "channels" && spmorv::host::ChannelCommandEdits(line.words));
  // The lock file names the command word only: the rest may hold a password.
  if (edits && !lock.TryLock(settings.home, command, &error)) {
    std::fprintf(stderr, "morvhost: %s\n", error.c_str());
    return kStartFailed;
  }
  const std::string ini = settings.home + "/MORV.ini";
  if (command != "version") {
    error = spmorv::host::ChannelFileProblem(ini);
    if (!error.empty()) {
      std::fprintf(stderr, "morvhost: %s\n", error.c_str());
      return kStartFailed;
    }
  }

  if (command == "run") {
    spmorv::host::RunStart start;
    start.line = "[morvhost] home " + settings.home + "  settings " +
                 (line.settings_file.empty() ? "(none)" : line.settings_file) + "  log folder " +
                 (settings.host.log_dir.empty() ? "(none: the screen only)" : settings.host.log_dir) +
                 "  plug-in " + settings.lib;
    // Only a receive side hands uplinks on twice.
    if (settings.run.receive) start.warnings = spmorv::host::SharedGatewayWarnings(spmorv::TSPMORVConfig(ini).List());
    return spmorv::host::RunCommand(argc, argv, settings, start);
  }
  // Only the dialog, among the other commands, writes the service log: a
  // reading command beside a running service must not open, start or
  // rename its files.
  if (command != "config") settings.host.log_dir.clear();
  spmorv::kit::HostKit kit(settings.host);
  if (command == "channels") {
    return spmorv::host::RunChannelCommand(line.words, ini, kit.Context(), stdout, stderr);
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
    if (PrintEntriesSeeingDialogRefusal(kit)) status = kStartFailed;
  } else {
    PrintPipes(plugin);
  }
  spmorv::host::PrintScreen(kit);
  return status;
}
