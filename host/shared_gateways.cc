/*
 * Groups the receiving channels by gateway connection string and writes one warning for each
 * gateway with two or more of them. Warnings follow the order in which the gateways first appear
 * in the channel list.
 */
#include "shared_gateways.h"

#include "config/odbc_connection_fields.h"
#include "platform/text_encoding.h"

namespace spmorv::host {

std::vector<std::string> SharedGatewayWarnings(const TSPMORV& channels) {
  // Gateways in the order their first receiving channel stands.
  struct Gateway {
    std::string connection;
    std::vector<int32_t> channels;
  };
  std::vector<Gateway> gateways;
  for (int i = 0; i < channels.Count(); ++i) {
    const TSPMORVItem& c = *channels.Items(i);
    if (!c.UseReceive) continue;
    // Strings are compared exactly, so two spellings of one gateway count as two. The pointer is
    // looked up anew for each channel, because emplace_back may move the vector's elements.
    Gateway* found = nullptr;
    for (Gateway& g : gateways)
      if (g.connection == c.ConnStr) found = &g;
    if (found == nullptr) found = &gateways.emplace_back(Gateway{c.ConnStr, {}});
    found->channels.push_back(c.PipeNO);
  }
  std::vector<std::string> lines;
  for (const Gateway& g : gateways) {
    if (g.channels.size() < 2) continue;
    std::string names;
    for (std::size_t k = 0; k < g.channels.size(); ++k) {
      // Channels 1, 2 and 3 give "1, 2 and 3": k = 1 adds ", " and k = 2, the last, adds " and ".
      if (k > 0) names += k + 1 == g.channels.size() ? " and " : ", ";
      names += std::to_string(g.channels[k]);
    }
    lines.push_back("warning: channels " + names + " receive from the same gateway '" +
                    GbkToUtf8(MaskPasswords(g.connection)) +
                    "': each reads every uplink from its own UpSMSSeq, so the platform gets each uplink " +
                    std::to_string(g.channels.size()) + " times");
  }
  return lines;
}

}  // namespace spmorv::host
