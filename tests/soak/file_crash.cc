/*
 * Forks children that save an ini file or write numbered log lines without end, kills each after a
 * random delay and has the parent read back what is on disk. The saver alternates between two
 * lists with no entry in common, so a loaded file is one of them or damaged. The logger reports
 * its progress through a counter in memory shared with the parent, which then looks for each
 * reported number in that round's files.
 */
#include "file_crash.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/service_log.h"
#include "config/morv_config.h"
#include "kit/host_kit.h"

namespace spmorv::soak {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kKey = 0xFF;

// The channels of list A (50) or B (80): names, marks, connection strings.
void FillList(TSPMORVConfig& config, bool b) {
  config.List().Clear();
  const int count = b ? 80 : 50;
  for (int i = 0; i < count; ++i) {
    TSPMORVItem* it = config.List().Add();
    it->PipeNO = i + 1;
    it->PipeName = (b ? "B" : "A") + std::to_string(i);
    it->ConnStr = "DRIVER={SQLite3};Database=/tmp/" + it->PipeName + ".db;PWD=s3cret;";
    // Marks run from 0 to 49 in A and from 100000 to 100079 in B, so a file mixing the two matches
    // neither signature.
    it->UpSMSSeq.store((b ? 100000 : 0) + i);
  }
}

std::string Signature(const TSPMORVConfig& config) {
  std::string s;
  for (int i = 0; i < config.List().Count(); ++i) {
    const TSPMORVItem& it = *config.List().Items(i);
    s += it.PipeName + "," + std::to_string(it.UpSMSSeq.load()) + "," + it.ConnStr + "|";
  }
  return s;
}

[[noreturn]] void SaveForever(const std::string& ini) {
  TSPMORVConfig config(ini, kKey);
  for (;;) {
    // The length of the list held now picks the other one: 50 entries give B, anything else gives
    // A, so each save changes the content.
    FillList(config, config.List().Count() == 50);
    config.Save();
  }
}

// Writes numbered lines; `written` holds the number of the last line whose
// write had returned.
[[noreturn]] void LogForever(const std::string& dir, int round, std::atomic<long>* written) {
  kit::HostOptions o;
  o.log_dir = dir;
  o.rename_on_roll = round % 2 == 0;
  o.daily = false;
  // 7 to 19 lines, by round: round 0 gives 7, round 12 gives 19, round 13 gives 7 again.
  o.max_lines = 7 + round % 13;
  kit::HostKit host(o);
  host.OpenLogFile();
  for (long i = 1;; ++i) {
    const std::string text = "line " + std::to_string(i);
    if (i % 5 == 0) {
      LogInfo(host.Log(), text);
      host.DrainScreen();
    } else {
      LogDetail(host.Log(), text);
    }
    // Stored only after the log call has returned, so a line still being written at the kill is
    // not counted as written.
    written->store(i);
  }
}

pid_t Fork() {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

void KillAfter(pid_t pid, int micros) {
  usleep(static_cast<useconds_t>(micros));
  kill(pid, SIGKILL);
  // Waits until the child is gone, so the parent reads files and counter that no longer change.
  waitpid(pid, nullptr, 0);
}

// Line numbers found in the files of `dir`.
std::set<long> LinesIn(const std::string& dir, long* files) {
  std::set<long> lines;
  for (const auto& f : fs::directory_iterator(dir)) {
    ++*files;
    std::ifstream in(f.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find("] line ");
      if (at != std::string::npos) lines.insert(std::atol(line.c_str() + at + 7));
    }
  }
  return lines;
}

}  // namespace

FileCrashResult RunFileCrash(const std::string& work_dir, int rounds, unsigned seed) {
  FileCrashResult r;
  std::mt19937 rng(seed);
  fs::remove_all(work_dir);
  const std::string ini_dir = work_dir + "/ini";
  fs::create_directories(ini_dir);
  const std::string ini = ini_dir + "/MORV.ini";
  std::string list_a, list_b;
  {
    TSPMORVConfig config(ini, kKey);
    // B is filled first so that the config ends up holding A, which the save below puts on disk
    // for the first round.
    FillList(config, true);
    list_b = Signature(config);
    FillList(config, false);
    list_a = Signature(config);
    config.Save();
  }
  for (int round = 0; round < rounds; ++round) {
    const pid_t pid = Fork();
    if (pid == 0) SaveForever(ini);
    KillAfter(pid, static_cast<int>(rng() % 8000));
    const std::string loaded = Signature(TSPMORVConfig(ini, kKey));
    ++r.ini_rounds;
    if (loaded == list_a) {
      ++r.ini_old;
    } else if (loaded == list_b) {
      ++r.ini_new;
    } else {
      ++r.ini_other;
    }
  }
  for (const auto& f : fs::directory_iterator(ini_dir))
    if (f.path().filename() != "MORV.ini") ++r.ini_leftovers;

  // MAP_SHARED lets the parent see the child's stores; ordinary memory would be copied at the fork
  // and stay 0 here.
  auto* written = static_cast<std::atomic<long>*>(
      mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (written == MAP_FAILED) throw std::runtime_error("mmap failed");
  for (int round = 0; round < rounds; ++round) {
    const std::string dir = work_dir + "/log" + std::to_string(round);
    fs::create_directories(dir);
    new (written) std::atomic<long>(0);
    const pid_t pid = Fork();
    if (pid == 0) LogForever(dir, round, written);
    KillAfter(pid, 2000 + static_cast<int>(rng() % 20000));
    const long last = written->load();
    long files = 0;
    const std::set<long> found = LinesIn(dir, &files);
    ++r.log_rounds;
    r.log_lines_written += last;
    r.log_roll_overs += files - 1;
    for (long i = 1; i <= last; ++i)
      if (!found.count(i)) ++r.log_lines_lost;
    fs::remove_all(dir);
  }
  munmap(written, sizeof(std::atomic<long>));
  return r;
}

}  // namespace spmorv::soak
