// A long send with the real workers, sampling this process's resident
// memory: does it stay flat while messages flow? Also the small run that
// is profiled with callgrind.
//
//   send_soak [--engine postgres|sqlite] [--messages N] [--workers W] [--out FILE]
//
// Defaults: postgres, 100000 messages, 4 workers. Writes JSON to FILE (or
// standard output): the run's figures and samples of VmRSS and VmHWM taken
// about every 200 ms with the number of messages sent so far.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/resident_memory.h"
#include "support/send_run.h"
#include "support/send_workload.h"

namespace spmorv::bench {
namespace {

struct Sample {
  double seconds;
  int64_t sent;
  ResidentMemory memory;
};

struct Options {
  Engine engine = Engine::kPostgres;
  int messages = 100000;
  int workers = 4;
  std::string out;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--engine") o.engine = value == "sqlite" ? Engine::kSqlite : Engine::kPostgres;
    else if (key == "--messages") o.messages = std::atoi(value.c_str());
    else if (key == "--workers") o.workers = std::atoi(value.c_str());
    else if (key == "--out") o.out = value;
    else throw std::invalid_argument("unknown option " + key);
  }
  if (o.messages <= 0 || o.workers <= 0) throw std::invalid_argument("bad numbers");
  return o;
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  SendWorkload load(o.engine);
  load.SeedMessages(o.messages);
  const ResidentMemory before = ReadResidentMemory();

  std::vector<Sample> samples;
  const double cpu_start = ProcessCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  int ticks = 0;
  const SendRunResult r = RunSendWorkers(load, o.workers, o.messages, 600, [&](int64_t sent) {
    if (++ticks % 2 != 0 && sent != 0) return;  // every other 100 ms tick
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples.push_back({s, sent, ReadResidentMemory()});
  });
  const ResidentMemory after = ReadResidentMemory();

  std::ostringstream json;
  json << "{\"engine\":\"" << EngineLabel(o.engine) << "\",\"messages\":" << o.messages
       << ",\"workers\":" << o.workers << ",\"seconds\":" << r.seconds
       << ",\"archived\":" << r.archived << ",\"msgs_per_s\":" << o.messages / r.seconds
       << ",\"client_cpu_s\":" << ProcessCpuSeconds() - cpu_start
       << ",\"rss_before_kb\":" << before.rss_kb << ",\"rss_after_kb\":" << after.rss_kb
       << ",\"hwm_after_kb\":" << after.hwm_kb << ",\"samples\":[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    json << (i ? "," : "") << "[" << s.seconds << "," << s.sent << "," << s.memory.rss_kb << ","
         << s.memory.hwm_kb << "]";
  }
  json << "]}\n";
  if (o.out.empty()) {
    std::cout << json.str();
  } else {
    std::ofstream(o.out) << json.str();
  }
  return 0;
}

}  // namespace
}  // namespace spmorv::bench

int main(int argc, char** argv) {
  try {
    return spmorv::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "send_soak: %s\n", e.what());
    return 1;
  }
}
