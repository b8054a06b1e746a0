// Uplink routing on real databases: a fresh stand-in platform database per
// test, filled from seed text or from the sample set sim/seed/routing.seed.
//
// Hall states are alive by the database's own clock, so seeds are read
// with the real local time here.
#ifndef SPMORV_TESTS_RECEIVE_ROUTING_FIXTURE_H_
#define SPMORV_TESTS_RECEIVE_ROUTING_FIXTURE_H_

#include <stdexcept>
#include <string>

#include "common/encrypt.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"

namespace spmorv::test {

class RoutingTest : public DatabaseTest {
 protected:
  void Seed(const std::string& utf8_seed) {
    sim::LoadSeed(sim::ParseSeedFile(utf8_seed, RealClock().Now()), *platform_, *gateway_);
  }

  void SeedSample() {
    const std::string text = ReadFileOrEmpty(SPMORV_SOURCE_DIR "/sim/seed/routing.seed");
    if (text.empty()) throw std::runtime_error("sim/seed/routing.seed is missing");
    Seed(text);
  }

  // A password as it is recorded in a content with the default tables.
  static std::string Encoded(const std::string& password) {
    return TEncrypt::EncryptPassword(password, PasswordTables::Defaults());
  }
};

// GBK from a UTF-8 literal of the test source.
inline std::string G(const char8_t* utf8) { return Gbk(utf8); }

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_RECEIVE_ROUTING_FIXTURE_H_
