// Uplink routing over arbitrary senders and texts, with the lookups on a
// stand-in platform database in SQLite seeded with sim/seed/routing.seed
// (tasks, dummy codes, a hall and senders inside it). The input is the
// sender's number, a line feed and the message text.
//
// Every result is well formed for its credential form, the recorded
// content never shows the password in clear, and routing writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "common/split_string.h"
#include "connection_strings.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "receive/uplink_routing.h"
#include "schema.h"
#include "seed_file.h"
#include "seeder.h"

using spmorv::TDbConnection;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;
using spmorv::fuzz::Fail;

namespace {

// Opened once in LLVMFuzzerInitialize and shared by all inputs, so a change made while routing one
// input would still be there for the next.
TDbConnection* g_platform = nullptr;

// Strips spaces and control bytes, NUL included, from both ends. The casts matter: where char is
// signed, a GBK byte such as 0xB9 is negative and would be trimmed as if it were below 32.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// SQLite counts the rows changed since the connection was opened, for that connection alone. The
// query therefore has to run on g_platform, the one routing uses.
long TotalChanges() {
  spmorv::TDbQuery q(*g_platform);
  q.SetSql("select total_changes() as n");
  q.Open();
  return std::strtol(q.AsString("n").c_str(), nullptr, 10);
}

// The slot is the index of the password among the space-separated words of the content: 1 when it
// stands without an account, 2 when an account comes before it.
void CheckPasswordHidden(const spmorv::TUplinkRoute& r, std::size_t slot) {
  const auto words = spmorv::SplitString(r.content, ' ');
  // Has to precede the indexing below, which would otherwise read past the last word.
  Check(words.size() > slot, "a content with credentials lacks its password", Escaped(r.content));
  const std::string& shown = words[slot];
  // Accepts the shape of an encoded password, a capital letter and 39 more characters. A password
  // of six characters is too short to pass as one.
  const bool encoded = shown.size() == 40 && shown[0] >= 'A' && shown[0] <= 'Z';
  // The test for an empty word is needed because find_first_not_of() also gives npos on an empty
  // string, which would count as masked.
  const bool masked = !shown.empty() && shown.find_first_not_of('*') == std::string::npos;
  Check(encoded || masked, "a content shows the password in clear", Escaped(r.content));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Has to be set before the first connection, since the ODBC driver manager looks there for its
  // configuration. A value already in the environment is kept.
  if (std::getenv("ODBCSYSINI") == nullptr) setenv("ODBCSYSINI", SPMORV_SOURCE_DIR "/sim/odbc", 1);
  std::ifstream seed_file(SPMORV_ROUTING_SEED, std::ios::binary);
  std::stringstream seed;
  seed << seed_file.rdbuf();
  // A file that cannot be opened leaves the stream empty, so this one test covers both a missing
  // and an empty seed.
  if (seed.str().empty()) Fail("cannot read the routing seed", SPMORV_ROUTING_SEED);
  try {
    const std::string dir = spmorv::fuzz::ScratchDir();
    g_platform = new TDbConnection(spmorv::sim::SqliteConnectionString(dir + "/platform.db"));
    // The loader takes both databases, but RouteUplink is given the platform alone, so the gateway
    // connection lasts only for this block.
    TDbConnection gateway(spmorv::sim::SqliteConnectionString(dir + "/gateway.db"));
    g_platform->Open();
    gateway.Open();
    // The tables have to exist before LoadSeed fills them.
    spmorv::sim::InstallSchema(*g_platform, spmorv::sim::StandIn::kPlatform);
    spmorv::sim::InstallSchema(gateway, spmorv::sim::StandIn::kGateway);
    spmorv::sim::LoadSeed(spmorv::sim::ParseSeedFile(seed.str(), spmorv::RealClock().Now()), *g_platform,
                          gateway);
    // A fresh session, so that total_changes() counts routing alone.
    g_platform->Close();
    g_platform->Open();
  } catch (const std::exception& e) {
    // An exception here becomes a failure with its text, before any input has run.
    Fail("cannot set up the routing database", e.what());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Only the first line feed separates: "138\nA\nB" gives the sender "138" and the text "A\nB".
  const std::size_t nl = input.find('\n');
  // Without a line feed the sender is empty and the whole input is the text, so routing also meets
  // messages with no number.
  const std::string_view mobile = Trim(nl == std::string_view::npos ? std::string_view() : input.substr(0, nl));
  const std::string_view text = Trim(nl == std::string_view::npos ? input : input.substr(nl + 1));

  const spmorv::TUplinkRoute r = spmorv::RouteUplink(*g_platform, mobile, text);
  const std::string what = Escaped(mobile) + " / " + Escaped(text);
  Check(!r.hall_type.empty(), "an empty hall type", what);
  switch (r.credential_form) {
    case spmorv::kPasswordOnly:
      // The password has to be exactly six characters, and an account here would mean the form was
      // chosen wrongly.
      Check(r.password.size() == 6 && r.account.empty(), "form 0 without a six-character password", what);
      CheckPasswordHidden(r, 1);
      break;
    case spmorv::kAccountAndPassword:
      // The account length tells this form from the next: 10 or 12 characters here, 15 or 18
      // there.
      Check(r.password.size() == 6 && (r.account.size() == 10 || r.account.size() == 12),
            "form 1 without an account of 10 or 12 and a password of 6", what);
      CheckPasswordHidden(r, 2);
      break;
    case spmorv::kIdNumberAndPassword:
      Check(r.password.size() == 6 && (r.account.size() == 15 || r.account.size() == 18),
            "form 2 without an account of 15 or 18 and a password of 6", what);
      CheckPasswordHidden(r, 2);
      break;
    // The content is not examined here, as there is no password it could show.
    case spmorv::kNoCredentials:
      Check(r.password.empty() && r.account.empty(), "form 3 with credentials", what);
      break;
    default:
      Fail("a credential form outside 0..3", what);
  }
  // The count runs over the whole session and is expected to stay 0, so no value from before the
  // call has to be kept.
  Check(TotalChanges() == 0, "routing wrote to the platform database", what);
  return 0;
}
