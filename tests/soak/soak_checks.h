// The end state of a fault soak, read with SQL from the platform and the
// gateways, and the verdict on it.
#ifndef SPMORV_TESTS_SOAK_SOAK_CHECKS_H_
#define SPMORV_TESTS_SOAK_SOAK_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace spmorv::soak {

// The text of message n (1-based) and of uplink n of channel c.
std::string MessageText(int n);
std::string UplinkText(int channel, int n);

struct MessageVerdict {
  int exactly_once = 0;            // one gateway text, one archive row
  int requeued_and_sent = 0;       // re-queued at least once, then sent and archived
  int still_requeued = 0;          // waiting again at the end (not lost)
  int duplicates_traced = 0;       // at the gateway more than once, with more archive rows or a re-queue
  int duplicates_after_host_kill = 0;  // more than once, untraced, first copy just before a SIGKILL
  int duplicates_untraced = 0;     // more than once, untraced, not explained by a kill
  int archived_more_than_sent = 0; // more archive rows than gateway texts, not explained below
  // A part archived twice with the same send serial: its archive call was
  // cut by a lost connection after it had committed, and made again on
  // the restored connection. One gateway text; the platform holds two
  // records of one send.
  int archive_repeated_in_doubt = 0;
  int archived_never_sent = 0;     // archived, but no gateway text
  int lost = 0;                    // neither archived nor waiting
  std::vector<std::string> examples;  // a few of the faults, for the report
  bool ok() const {
    return duplicates_untraced == 0 && archived_never_sent == 0 && lost == 0 &&
           archived_more_than_sent == 0;
  }
};

struct UplinkVerdict {
  int handed = 0;            // distinct uplinks that reached doUp
  int missing = 0;           // never reached doUp
  int repeats = 0;           // handed again right after themselves (a replay)
  int out_of_order = 0;      // a first hand-over before an earlier uplink's
  int marks_behind = 0;      // channels whose final UpSMSSeq is behind their last uplink
  std::vector<std::string> examples;
  bool ok() const { return missing == 0 && out_of_order == 0 && marks_behind == 0; }
};

// Messages 1..count on `platform` and the gateways. A duplicate whose
// first gateway copy was written within `window_s` seconds before one of
// `host_kills` (local times) counts as one after a host kill.
MessageVerdict CheckMessages(const std::string& platform, const std::vector<std::string>& gateways,
                             int count, const std::vector<LocalDateTime>& host_kills, int window_s);

// Uplinks 1..per_channel of channels 1..gateways.size() (channel c reads
// gateways[c-1]); `marks` are the channels' final UpSMSSeq values.
UplinkVerdict CheckUplinks(const std::string& platform, const std::vector<std::string>& gateways,
                           int per_channel, const std::vector<int32_t>& marks);

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_SOAK_CHECKS_H_
