// morvsim: the gateway's side of the stand-in gateway database. It marks
// the waiting text rows sent and delivers uplink messages, from a list or
// at a rate.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "connection_strings.h"
#include "db/db_connection.h"
#include "gateway_sim.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

namespace {

const char kUsage[] =
    "usage: morvsim --gateway CONNSTR [options]\n"
    "\n"
    "Plays the SMS gateway on the stand-in gateway database: marks the text\n"
    "rows that wait (numstate 0) and their recipients sent, and puts uplink\n"
    "rows into tlv_deliver_kestrovan.\n"
    "\n"
    "  --gateway CONNSTR      ODBC connection string of the gateway database\n"
    "  --sqlite FILE          the gateway database is the SQLite file FILE\n"
    "  --once                 one pass, then exit\n"
    "  --interval MS          pause between passes (default 1000)\n"
    "  --batch N              text rows marked sent per pass (default 500)\n"
    "  --no-send              leave the text rows alone\n"
    "  --uplinks FILE         deliver the uplinks of FILE in the first pass: one\n"
    "                         per line, \"mobile|text\" (UTF-8; # starts a comment)\n"
    "  --uplink-rate N        deliver N generated uplinks per second\n"
    "  --uplink-from MOBILE   sender of generated uplinks (default 13800000000)\n"
    "  --uplink-text TEXT     text of generated uplinks, numbered (default TEST)\n"
    "  --duration S           stop after S seconds (default: until interrupted)\n"
    "  -h, --help             this text\n";

// A signal handler may portably write little more than a volatile sig_atomic_t, so it just sets
// this flag. The main loop tests it at the end of a pass, which lets a started pass finish.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Fail(const std::string& message) {
  std::fprintf(stderr, "morvsim: %s\n", message.c_str());
  return 1;
}

// strtol stops at the first character that is not part of the number, so end must have reached the
// terminator: "12x" stops at the x and is refused. Empty text would also leave end at the
// terminator and is therefore tested by itself.
long ParseNumber(const std::string& text, const char* option) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0) {
    throw std::invalid_argument(std::string(option) + " wants a number >= 0, not '" + text + "'");
  }
  return v;
}

// Splits each line at its first bar, so "138|a|b" gives the mobile "138" and the text "a|b".
// Blanks are kept on both sides, and a # starts a comment only as the first character of a line.
// Both parts are converted to GBK here, ready for PutUplink.
std::vector<std::pair<std::string, std::string>> ReadUplinks(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("cannot read " + path);
  std::vector<std::pair<std::string, std::string>> uplinks;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Where text mode does not translate line ends, a file with CRLF leaves the carriage return in
    // the line; it would become part of the message.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t bar = line.find('|');
    if (bar == std::string::npos) {
      throw std::invalid_argument(path + " line " + std::to_string(number) +
                                  ": expected mobile|text");
    }
    uplinks.emplace_back(spmorv::Utf8ToGbk(line.substr(0, bar)),
                         spmorv::Utf8ToGbk(line.substr(bar + 1)));
  }
  return uplinks;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace spmorv;
  std::string connection, uplink_file, uplink_from = "13800000000", uplink_text = "TEST";
  bool once = false, send = true;
  // A duration of -1 means no limit. It can't come from the command line, since ParseNumber
  // refuses negative values; 0 is allowed and ends the run after the first pass.
  long interval_ms = 1000, batch = 500, rate = 0, duration_s = -1;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (arg == "--gateway") {
        connection = value();
      } else if (arg == "--sqlite") {
        connection = sim::SqliteConnectionString(value());
      } else if (arg == "--once") {
        once = true;
      } else if (arg == "--interval") {
        interval_ms = ParseNumber(value(), "--interval");
      } else if (arg == "--batch") {
        batch = ParseNumber(value(), "--batch");
      } else if (arg == "--no-send") {
        send = false;
      } else if (arg == "--uplinks") {
        uplink_file = value();
      } else if (arg == "--uplink-rate") {
        rate = ParseNumber(value(), "--uplink-rate");
      } else if (arg == "--uplink-from") {
        uplink_from = value();
      } else if (arg == "--uplink-text") {
        uplink_text = value();
      } else if (arg == "--duration") {
        duration_s = ParseNumber(value(), "--duration");
      } else {
        return Fail("unknown option " + arg + " (see --help)");
      }
    }
    if (connection.empty()) return Fail("--gateway or --sqlite is needed (see --help)");
    // The uplink file is read before the database is opened, so a malformed line stops the program
    // before a row is written.
    std::vector<std::pair<std::string, std::string>> uplinks;
    if (!uplink_file.empty()) uplinks = ReadUplinks(uplink_file);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    TDbConnection gateway(connection);
    gateway.Open();
    sim::GatewaySimulator simulator(gateway);
    // These go in once, ahead of the loop, and so also with --once or --no-send.
    for (const auto& [mobile, text] : uplinks) simulator.PutUplink(mobile, text);
    if (!uplinks.empty()) std::printf("delivered %zu uplinks\n", uplinks.size());

    ClockSource& clock = RealClock();
    // Elapsed time comes from the monotonic clock, so setting the system time disturbs neither the
    // uplink rate nor the duration.
    int64_t started = clock.MonotonicMs();
    int64_t generated = 0;
    for (;;) {
      if (send) {
        int sent = simulator.SendWaiting(static_cast<int>(batch));
        if (sent > 0) std::printf("sent %d messages\n", sent);
      }
      if (rate > 0) {
        // The total owed since the start, not the share of this pass, so a slow pass is caught up
        // and rounding losses don't add up. At rate 5 after 1300 ms, 1300 * 5 / 1000 gives 6; with
        // 5 already generated, one more goes out. While none has been generated the extra 1 makes
        // the first uplink leave at once instead of after 200 ms.
        int64_t due = (clock.MonotonicMs() - started) * rate / 1000 + (generated == 0 ? 1 : 0);
        for (; generated < due; ++generated) {
          // Numbers start at 1 and run on across passes: "TEST 1", "TEST 2" and so on.
          simulator.PutUplink(Utf8ToGbk(uplink_from),
                              Utf8ToGbk(uplink_text + " " + std::to_string(generated + 1)));
        }
      }
      // Output to a pipe or file is usually buffered in blocks; flushing shows the progress of
      // each pass.
      std::fflush(stdout);
      // The stop tests follow the work, so even a run that is to end at once makes one full pass.
      // They also come before the pause, so a finished run doesn't sleep first.
      if (once || g_stop) break;
      if (duration_s >= 0 && clock.MonotonicMs() - started >= duration_s * 1000) break;
      // A signal that arrives during the pause takes effect after one more pass.
      clock.SleepMs(interval_ms);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
