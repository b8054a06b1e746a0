// morvhost: a stand-in for the SMS platform. It loads libSPMORV.so the way
// the platform loads the plug-in (dlopen, then each export by name), builds
// the host context with the host kit and prints the service log's screen
// entries as they come.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "spmorv/spmorv.h"

namespace {

const char kUsage[] =
    "usage: morvhost [options] COMMAND\n"
    "\n"
    "Loads the SPMORV plug-in as the SMS platform does and drives it.\n"
    "\n"
    "commands:\n"
    "  version        print the plug-in's version report\n"
    "  pipes          print the configured channels (GetSPMORVPipe)\n"
    "\n"
    "options:\n"
    "  --lib PATH     the plug-in to load (default: libSPMORV.so beside morvhost)\n"
    "  --home DIR     folder of MORV.ini (sets MORV_HOME; default: morvhost's folder)\n"
    "  --log-dir DIR  folder of the service log files (default: no log file)\n"
    "  -h, --help     this text\n";

// The plug-in's exports, resolved by name as the platform resolves them.
struct Plugin {
  void* handle = nullptr;
  void (*GetSPMORVVersion)(char*) = nullptr;
  void (*GetSPMORVPipe)(char*) = nullptr;
  SPMORV_BOOL (*SPMORVUseSend)() = nullptr;
  SPMORV_BOOL (*SPMORVUseReceive)() = nullptr;

  bool Load(const std::string& path, std::string* error) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      *error = dlerror();
      return false;
    }
    return Resolve("GetSPMORVVersion", &GetSPMORVVersion, error) &&
           Resolve("GetSPMORVPipe", &GetSPMORVPipe, error) &&
           Resolve("SPMORVUseSend", &SPMORVUseSend, error) &&
           Resolve("SPMORVUseReceive", &SPMORVUseReceive, error);
  }

  template <typename F>
  bool Resolve(const char* name, F* out, std::string* error) {
    void* sym = dlsym(handle, name);
    if (sym == nullptr) {
      *error = std::string("export not found: ") + name;
      return false;
    }
    *out = reinterpret_cast<F>(sym);
    return true;
  }

  ~Plugin() {
    if (handle != nullptr) dlclose(handle);
  }
};

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void PrintScreen(spmorv::kit::HostKit& kit) {
  const bool tty = isatty(STDOUT_FILENO) != 0;
  for (const auto& e : kit.DrainScreen()) {
    const char* color = e.color == 255 ? "\033[31m" : "\033[32m";
    std::printf("%s%s%s\n", tty ? color : "", spmorv::GbkToUtf8(e.content).c_str(),
                tty ? "\033[0m" : "");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string lib = ExecutableFolder() + "/libSPMORV.so";
  std::string home;
  std::string log_dir;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if ((a == "--lib" || a == "--home" || a == "--log-dir") && i + 1 < argc) {
      (a == "--lib" ? lib : a == "--home" ? home : log_dir) = argv[++i];
    } else if (!a.empty() && a[0] != '-' && command.empty()) {
      command = a;
    } else {
      std::fprintf(stderr, "morvhost: unknown argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (command != "version" && command != "pipes") {
    std::fprintf(stderr, "morvhost: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
  }

  // The plug-in finds MORV.ini beside the host's executable, or in
  // MORV_HOME: set it before the library loads and reads the file.
  if (!home.empty()) setenv("MORV_HOME", home.c_str(), 1);

  spmorv::kit::HostOptions options;
  options.log_dir = log_dir;
  spmorv::kit::HostKit kit(options);
  if (!log_dir.empty()) kit.OpenLogFile();

  Plugin plugin;
  std::string error;
  if (!plugin.Load(lib, &error)) {
    std::fprintf(stderr, "morvhost: cannot load %s: %s\n", lib.c_str(), error.c_str());
    return 1;
  }

  if (command == "version") {
    char buf[SPMORV_VERSION_BUFFER_SIZE + 1] = {};
    plugin.GetSPMORVVersion(buf);
    std::printf("%s\n", buf);
  } else {
    std::vector<char> buf(SPMORV_PIPE_BUFFER_SIZE, '\0');
    plugin.GetSPMORVPipe(buf.data());
    const std::string text = spmorv::GbkToUtf8(buf.data());
    std::printf("send: %s  receive: %s\n", plugin.SPMORVUseSend() ? "yes" : "no",
                plugin.SPMORVUseReceive() ? "yes" : "no");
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
  PrintScreen(kit);
  return 0;
}
