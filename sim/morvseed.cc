// morvseed: creates the stand-in platform and gateway databases and fills
// them from seed files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/morv_config.h"
#include "connection_strings.h"
#include "db/db_connection.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "schema.h"
#include "seed_file.h"
#include "seeder.h"

namespace {

const char kUsage[] =
    "usage: morvseed [options] [SEEDFILE...]\n"
    "\n"
    "Creates the stand-in platform and gateway databases and fills them from\n"
    "seed files (see sim/seed/example.seed for the format).\n"
    "\n"
    "  --platform CONNSTR   ODBC connection string of the platform database\n"
    "  --gateway CONNSTR    ODBC connection string of the gateway database\n"
    "  --sqlite-dir DIR     SQLite files DIR/platform.db and DIR/gateway.db\n"
    "                       instead of the two connection strings\n"
    "  --create             create the tables, sequences and procedures first\n"
    "                       (in empty databases; a PostgreSQL database itself\n"
    "                       must exist already)\n"
    "  --ini FILE           write FILE (MORV.ini) with one channel that sends and\n"
    "                       receives through the gateway database; other\n"
    "                       sections of an existing FILE are kept\n"
    "  --threads N          send threads of that channel (default 2)\n"
    "  -h, --help           this text\n";

// After parsing, platform and gateway must both be filled or main stops. An empty ini means that
// no ini file is written.
struct Options {
  std::string platform, gateway;
  bool create = false;
  std::string ini;
  int threads = 2;
  std::vector<std::string> seeds;
};

// The demo's channel: sends to every carrier (long messages for China
// Unicom), receives from the first uplink on.
void WriteChannelIni(const std::string& path, const std::string& gateway, int threads) {
  spmorv::TSPMORVConfig config(path);
  // The list is emptied first, so what gets saved holds just the one channel added below.
  config.List().Clear();
  spmorv::TSPMORVItem* c = config.List().Add();
  c->PipeNO = 1;
  c->PipeName = spmorv::Gbk(u8"MORV通道[1]");
  c->ConnStr = gateway;
  c->UseSend = true;
  c->UseReceive = true;
  c->SendThreadCnt = threads;
  c->UseLong = 2;
  c->SendMobile = c->SendUnicome = c->SendTelecom = true;
  c->FetchCnt = 500;
  c->FetchSep = 1;
  c->ProductID = 401;
  c->SourceNum = "10657";
  c->UpSMSSeq.store(0);
  c->SendType = 1;
  config.Save();
}

// Binary mode hands the bytes over unchanged; the parser strips carriage returns itself. An empty
// file makes the stream insertion set failbit on s, but that is not looked at: the text is then
// empty and the result true.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Returns the exit code, so main can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "morvseed: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace spmorv;
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances the loop's own i, so the value is not read again as an option: with "--ini a.ini"
    // at 1 and 2, i becomes 2 here and the loop goes on at 3. A missing value throws to the catch
    // below the option chain.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
      return argv[++i];
    };
    try {
      if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (arg == "--platform") {
        options.platform = value("--platform");
      } else if (arg == "--gateway") {
        options.gateway = value("--gateway");
      } else if (arg == "--sqlite-dir") {
        std::string dir = value("--sqlite-dir");
        // The SQLite driver would report a missing folder as a failed connect.
        if (!spmorv::DirectoryExists(dir)) return Fail("--sqlite-dir: no such folder: " + dir);
        // Fills both strings at once. Options apply in order, so a later --gateway still replaces
        // the gateway string set here.
        options.platform = sim::SqliteConnectionString(dir + "/platform.db");
        options.gateway = sim::SqliteConnectionString(dir + "/gateway.db");
      } else if (arg == "--create") {
        options.create = true;
      } else if (arg == "--ini") {
        options.ini = value("--ini");
      } else if (arg == "--threads") {
        // atoi gives 0 for text without a leading number, so such a value is refused below
        // together with 0 and negative numbers.
        options.threads = std::atoi(value("--threads").c_str());
        if (options.threads < 1) return Fail("--threads needs a number from 1 up");
      } else if (!arg.empty() && arg[0] == '-') {
        return Fail("unknown option " + arg + " (see --help)");
      } else {
        options.seeds.push_back(arg);
      }
    } catch (const std::invalid_argument& e) {
      return Fail(e.what());
    }
  }
  if (options.platform.empty() || options.gateway.empty()) {
    return Fail("both databases are needed: --platform and --gateway, or --sqlite-dir");
  }
  try {
    // All seed files are read and parsed before a connection is opened, so a syntax fault in the
    // last file still leaves both databases untouched.
    std::vector<sim::SeedFile> seeds;
    for (const std::string& path : options.seeds) {
      std::string text;
      if (!ReadFile(path, &text)) return Fail("cannot read " + path);
      try {
        // The clock is read once per file, so all @now and @today cells of one file are worked out
        // from the same moment.
        seeds.push_back(sim::ParseSeedFile(text, RealClock().Now()));
      } catch (const sim::SeedError& e) {
        return Fail(path + ": " + e.what());
      }
    }
    TDbConnection platform(options.platform);
    TDbConnection gateway(options.gateway);
    platform.Open();
    gateway.Open();
    // Must come before the seeds, which need the tables. Each database is installed and committed
    // by itself, so the platform database stays in place when the gateway one fails.
    if (options.create) {
      sim::InstallSchema(platform, sim::StandIn::kPlatform);
      sim::InstallSchema(gateway, sim::StandIn::kGateway);
      std::printf("created the platform database (%s) and the gateway database (%s)\n",
                  platform.DbmsName().c_str(), gateway.DbmsName().c_str());
    }
    // seeds[i] belongs to options.seeds[i], because each path above either added one parsed file
    // or ended the program.
    for (size_t i = 0; i < seeds.size(); ++i) {
      int rows = sim::LoadSeed(seeds[i], platform, gateway);
      std::printf("%s: %d rows\n", options.seeds[i].c_str(), rows);
    }
    if (!options.ini.empty()) {
      // Written last, so a failed install or seed leaves the ini file as it was.
      WriteChannelIni(options.ini, options.gateway, options.threads);
      std::printf("wrote %s\n", options.ini.c_str());
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
