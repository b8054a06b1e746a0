// morvhost: a stand-in for the SMS platform. It loads libSPMORV.so the way
// the platform loads the plug-in (dlopen, then each export by name), builds
// the host context with the host kit, drives the exports in the platform's
// order and prints the service log's screen entries as they come.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_run.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "plugin_exports.h"

namespace {

const char kUsage[] =
    "usage: morvhost [options] COMMAND\n"
    "\n"
    "Loads the SPMORV plug-in as the SMS platform does and drives it.\n"
    "\n"
    "commands:\n"
    "  version        print the plug-in's version report\n"
    "  pipes          print the configured channels (GetSPMORVPipe)\n"
    "  config         open the channel configuration dialog on MORV.ini (SPMORVSet)\n"
    "  run            start the send and receive sides, show the log and the counts,\n"
    "                 and stop both on Ctrl-C, after --seconds or at the goals\n"
    "\n"
    "options:\n"
    "  --lib PATH        the plug-in to load (default: libSPMORV.so beside morvhost)\n"
    "  --home DIR        folder of MORV.ini (sets MORV_HOME; default: morvhost's folder)\n"
    "  --log-dir DIR     folder of the service log files (default: no log file)\n"
    "  --platform CONN   ODBC connection string of the platform database (run)\n"
    "  --user NAME       operator name passed to the platform (default: admin)\n"
    "  --base-package    use pkg_sms_up_base for uplinks (BasePackageFlag \"1\")\n"
    "  --advert TEXT     an advertisement of the host's message rules (repeatable)\n"
    "  --send-only       run the send side only\n"
    "  --receive-only    run the receive side only\n"
    "  --seconds S       stop after S seconds\n"
    "  --until-sent N    stop once N messages are sent\n"
    "  --until-up N      stop once N uplinks are handed to the platform\n"
    "  -h, --help        this text\n";

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

int Usage(const char* what, const std::string& arg) {
  std::fprintf(stderr, "morvhost: %s '%s'\n\n%s", what, arg.c_str(), kUsage);
  return 2;
}

bool ParseNumber(const std::string& s, double* out) {
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return !s.empty() && end != nullptr && *end == '\0' && *out >= 0;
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
  std::string lib = ExecutableFolder() + "/libSPMORV.so";
  std::string home, log_dir, command;
  spmorv::kit::HostOptions host;
  spmorv::host::RunOptions run;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--send-only") {
      run.receive = false;
    } else if (a == "--receive-only") {
      run.send = false;
    } else if (a == "--base-package") {
      host.base_package_flag.assign(1, '1');  // (a literal trips a false -Wrestrict of GCC 12)
    } else if (has_value && a == "--advert") {
      const std::u16string text = spmorv::GbkToUtf16(spmorv::Utf8ToGbk(argv[++i]));
      host.adverts.push_back({text, ""});
    } else if (has_value && (a == "--lib" || a == "--home" || a == "--log-dir" ||
                             a == "--platform" || a == "--user")) {
      const std::string v = argv[++i];
      if (a == "--lib") lib = v;
      if (a == "--home") home = v;
      if (a == "--log-dir") log_dir = v;
      if (a == "--platform") host.platform_connection = v;
      if (a == "--user") host.user_name = spmorv::Utf8ToGbk(v);
    } else if (has_value && (a == "--seconds" || a == "--until-sent" || a == "--until-up")) {
      double n = 0;
      if (!ParseNumber(argv[++i], &n)) return Usage("not a number:", argv[i]);
      if (a == "--seconds") run.max_seconds = n;
      if (a == "--until-sent") run.until_sent = static_cast<int32_t>(n);
      if (a == "--until-up") run.until_up = static_cast<int32_t>(n);
    } else if (!a.empty() && a[0] != '-' && command.empty()) {
      command = a;
    } else {
      return Usage("unknown argument", a);
    }
  }
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (command != "version" && command != "pipes" && command != "config" && command != "run")
    return Usage("unknown command", command);
  if (!run.send && !run.receive) return Usage("nothing to run with", "--send-only --receive-only");

  // The plug-in finds MORV.ini beside the host's executable, or in
  // MORV_HOME: set it before the library loads and reads the file.
  if (!home.empty()) setenv("MORV_HOME", home.c_str(), 1);

  host.log_dir = log_dir;
  spmorv::kit::HostKit kit(host);
  if (!log_dir.empty()) kit.OpenLogFile();

  spmorv::host::PluginExports plugin;
  std::string error;
  if (!plugin.Load(lib, &error)) {
    std::fprintf(stderr, "morvhost: cannot load %s: %s\n", lib.c_str(), error.c_str());
    return 1;
  }

  int status = 0;
  if (command == "version") {
    char buf[SPMORV_VERSION_BUFFER_SIZE + 1] = {};
    plugin.Version(buf);
    std::printf("%s\n", buf);
  } else if (command == "config") {
    // No window of our own to own the dialog; the export returns when the
    // dialog closes (or at once, with a log line, when none can be shown).
    plugin.ConfigDialog(0, kit.Context());
  } else if (command == "run") {
    const spmorv::host::RunResult r = spmorv::host::RunSides(plugin, kit, run);
    std::printf("[morvhost] done: sent %d  received %d  failed %d\n", r.sent, r.up, r.failed);
    const bool has_goal = run.until_sent >= 0 || run.until_up >= 0;
    if (has_goal && !r.goals_met) status = 3;
  } else {
    PrintPipes(plugin);
  }
  spmorv::host::PrintScreen(kit);
  return status;
}
