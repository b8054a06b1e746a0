// One run of the send side as the host drives it: the plug-in loaded from
// its file, one channel in MORV.ini, the host kit's context handed to
// StartSPMORVSendThread, and the start thread building the workers with
// its pauses. The run is watched through the exports and the service
// log's screen entries, as the host watches it, until the archive holds
// MESSAGES parts.
//
//   send_path_run PLUGIN HOME PLATFORM GATEWAY WORKERS MESSAGES
//
// HOME is an empty folder for MORV.ini. Prints one line of JSON: seconds
// from the start call to the first archived part, to the moment the last
// worker's thread began (and the parts written by then) and to the
// MESSAGES-th archived part.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "config/morv_config.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "spmorv/spmorv.h"
#include "support/plugin_send_side.h"
#include "support/send_workload.h"

namespace spmorv::bench {
namespace {

using Steady = std::chrono::steady_clock;

int64_t ArchivedParts(TDbQuery& q) {
  q.Open();
  return q.AsInt64(0);
}

int Run(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: send_path_run PLUGIN HOME PLATFORM GATEWAY WORKERS MESSAGES\n");
    return 1;
  }
  const std::string home = argv[2], platform = argv[3], gateway = argv[4];
  const int workers = std::atoi(argv[5]);
  const int64_t messages = std::atoll(argv[6]);

  {
    TSPMORVConfig config(home + "/MORV.ini");
    config.List().Add()->Assign(ChannelRecord(gateway, 7, workers));
    config.Save();
  }
  const PluginSendSide side(argv[1], home);

  kit::HostKit host(SendHostOptions(platform));
  TDbConnection watch_conn(platform);
  watch_conn.Open();
  TDbQuery archived(watch_conn);
  archived.SetSql("select count(*) from tsms_sendarchive");
  archived.SetPrepared(true);
  const std::string began = Gbk(u8"开始运行");

  const auto t0 = Steady::now();
  auto seconds = [&] { return std::chrono::duration<double>(Steady::now() - t0).count(); };
  side.start(host.Context());
  double first_archive_s = -1, last_start_s = -1, end_s = -1;
  int64_t written_at_last_start = 0;
  int started = 0;
  bool start_thread_freed = false;
  // The exports and the screen every 5 ms (what the host shows); the
  // archive table only until its first row and for the last parts.
  for (;;) {
    if (seconds() > 600) throw std::runtime_error("the send side did not finish in 10 minutes");
    for (const kit::ScreenEntry& e : host.DrainScreen()) {
      if (e.content.find(began) != std::string::npos && ++started == workers) {
        last_start_s = seconds();
        written_at_last_start = side.count();
      }
    }
    if (!start_thread_freed && !side.starting()) {
      side.free_start();
      start_thread_freed = true;
    }
    if (first_archive_s < 0 && ArchivedParts(archived) > 0) first_archive_s = seconds();
    if (first_archive_s >= 0 && side.count() >= messages) {
      while (ArchivedParts(archived) < messages) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      end_s = seconds();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(first_archive_s < 0 ? 2 : 5));
  }
  side.stop();
  while (side.is_run()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  side.free_side();
  std::printf(
      "{\"archived\": %lld, \"first_archive_s\": %.6f, \"last_start_s\": %.6f, "
      "\"written_at_last_start\": %lld, \"end_s\": %.6f}\n",
      static_cast<long long>(messages), first_archive_s, last_start_s,
      static_cast<long long>(written_at_last_start), end_s);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace spmorv::bench

int main(int argc, char** argv) {
  try {
    return spmorv::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "send_path_run: %s\n", e.what());
    return 2;
  }
}
