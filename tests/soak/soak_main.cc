// morvsoak: the fault soak and the crash safety run of the files.
//
//   morvsoak faults [options]   the stand-in host under session kills,
//                               server restarts and SIGKILL
//   morvsoak files ROUNDS DIR   saves and log writes killed ROUNDS times each
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "fault_soak.h"
#include "file_crash.h"

namespace {

// The defaults quoted here are plain text, not read from FaultSoakOptions, so a default changed
// there has to be changed here by hand as well.
const char kUsage[] =
    "usage: morvsoak faults --bin DIR --pgcluster SCRIPT --work DIR [options]\n"
    "       morvsoak files ROUNDS WORKDIR [REPORT]\n"
    "\n"
    "faults options:\n"
    "  --messages N      messages to send (default 10000)\n"
    "  --uplinks N       uplinks to receive, half per channel (default 1000)\n"
    "  --feed S          seconds over which they arrive, with faults (default 240)\n"
    "  --drain S         seconds after that for the rest (default 300)\n"
    "  --fault-gap A B   milliseconds between faults, at random (default 2500 5000)\n"
    "  --seed N          the faults' random seed (default 1)\n"
    "  --silent-hold S   seconds a silent fault lasts (default 5)\n"
    "  --stall-seconds N the host's stall bound (default: the library's)\n"
    "  --lease S         the stand-in platform's FetchLeaseSeconds (default 15)\n"
    "  --report FILE     the figures as key=value lines\n";

// Shares exit status 2 with the exception path in main; Files keeps 1 for a run that finished and
// failed.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Files(int argc, char** argv) {
  // argv[1] is the mode word, so four entries mean that both ROUNDS and WORKDIR are present; a
  // fifth is the optional report path.
  if (argc < 4) return Usage();
  const int rounds = std::atoi(argv[2]);
  const spmorv::soak::FileCrashResult r = spmorv::soak::RunFileCrash(argv[3], rounds, 7);
  std::string text;
  // Puts each figure in two places at once: a key=value line in `text` for the report and an
  // aligned row on stdout. A value of 50 for ini_kills becomes "ini_kills=50" in the report.
  auto line = [&](const char* key, long value) {
    text += std::string(key) + "=" + std::to_string(value) + "\n";
    std::printf("  %-28s %ld\n", key, value);
  };
  std::printf("file crash safety:\n");
  line("ini_kills", r.ini_rounds);
  line("ini_loaded_old", r.ini_old);
  line("ini_loaded_new", r.ini_new);
  line("ini_loaded_other", r.ini_other);
  line("ini_leftover_files", r.ini_leftovers);
  line("log_kills", r.log_rounds);
  line("log_lines_written", r.log_lines_written);
  line("log_files_rolled", r.log_roll_overs);
  line("log_lines_lost", r.log_lines_lost);
  // Written before the verdict is returned, so a failed run leaves its figures too.
  if (argc > 4) std::ofstream(argv[4]) << text;
  std::printf("file crash safety: %s\n", r.ok() ? "PASSED" : "FAILED");
  return r.ok() ? 0 : 1;
}

// Options may come in any order, and a repeated one overwrites the earlier value. An unknown
// option ends in the usage text, while a missing or non-numeric value throws and is reported by
// main.
int Faults(int argc, char** argv) {
  spmorv::soak::FaultSoakOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own `i`, so the value is not taken for an option afterwards. With
    // "--messages 500" at positions 2 and 3, next() moves `i` to 3 and the loop goes on at 4.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--bin") o.bin_dir = next();
    else if (a == "--pgcluster") o.pgcluster = next();
    else if (a == "--work") o.work_dir = next();
    else if (a == "--messages") o.messages = std::stoi(next());
    else if (a == "--uplinks") o.uplinks = std::stoi(next());
    else if (a == "--feed") o.feed_seconds = std::stoi(next());
    else if (a == "--drain") o.drain_seconds = std::stoi(next());
    else if (a == "--fault-gap") {
      // Two separate statements fix the order, minimum first; two next() calls among the arguments
      // of one call could be evaluated in either order.
      o.fault_min_ms = std::stoi(next());
      o.fault_max_ms = std::stoi(next());
    } else if (a == "--seed") o.seed = static_cast<unsigned>(std::stoul(next()));
    else if (a == "--report") o.report = next();
    else if (a == "--silent-hold") o.silent_hold_seconds = std::stoi(next());
    else if (a == "--stall-seconds") o.stall_seconds = std::stoi(next());
    else if (a == "--lease") o.lease_seconds = std::stoi(next());
    else return Usage();
  }
  // The three paths must be given. Equal gap bounds are accepted, but a pair such as 5000 2500 is
  // refused.
  if (o.bin_dir.empty() || o.pgcluster.empty() || o.work_dir.empty() || o.fault_min_ms > o.fault_max_ms)
    return Usage();
  return spmorv::soak::RunFaultSoak(o);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // argc is tested first because argv[1] is null without arguments, and a std::string must not
    // be built from null.
    if (argc >= 2 && std::string(argv[1]) == "faults") return Faults(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "files") return Files(argc, argv);
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvsoak: %s\n", e.what());
    return 2;
  }
}
