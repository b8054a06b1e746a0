// A black hole on loopback: every packet to or from one TCP port of
// 127.0.0.1 is dropped, as a dead link or a firewall does, until lifted.
//
// The rules live in an nftables table of this process's own
// (morv_test_<pid>_<n>), so tests running side by side never touch each
// other's rules, and nothing else of the ruleset is read or changed. The
// table goes on Lift(), in the destructor, and when the process ends by a
// signal or exit(); tables of test processes that died without that (kill
// -9) are removed by the next firewall made. Needs root and nft.
#ifndef SPMORV_TESTS_SUPPORT_LOOPBACK_FIREWALL_H_
#define SPMORV_TESTS_SUPPORT_LOOPBACK_FIREWALL_H_

#include <memory>
#include <string>

#include "support/emergency_cleanup.h"

namespace spmorv::test {

class LoopbackFirewall {
 public:
  // Why black holes cannot be made here (not root, no nft), or empty.
  static std::string Unavailable();

  explicit LoopbackFirewall(int port);
  ~LoopbackFirewall();  // lifts
  LoopbackFirewall(const LoopbackFirewall&) = delete;
  LoopbackFirewall& operator=(const LoopbackFirewall&) = delete;

  // Starts dropping. Raises std::runtime_error when nft refuses.
  void Drop();
  // Stops dropping; does nothing when not dropping. Never raises.
  void Lift() noexcept;
  bool Dropping() const { return dropping_; }
  const std::string& TableName() const { return table_; }

  // Deletes the morv_test_* tables whose process is gone.
  static void RemoveStaleTables();

 private:
  int port_;
  std::string table_;
  bool dropping_ = false;
  std::unique_ptr<EmergencySlot> emergency_;
};

// Skips the current test when black holes cannot be made and the process
// is not root; as root a missing nft is a failure, not a skip.
#define SPMORV_REQUIRE_FIREWALL()                                                    \
  do {                                                                               \
    std::string why_ = ::spmorv::test::LoopbackFirewall::Unavailable();              \
    if (!why_.empty()) {                                                             \
      if (geteuid() != 0) GTEST_SKIP() << why_;                                      \
      FAIL() << why_;                                                                \
    }                                                                                \
  } while (false)

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_LOOPBACK_FIREWALL_H_
