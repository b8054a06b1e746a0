// What the channel-list exports answer about the configured channels.
#ifndef SPMORV_CONFIG_CHANNEL_LIST_REPORT_H_
#define SPMORV_CONFIG_CHANNEL_LIST_REPORT_H_

#include <cstddef>
#include <string>

#include "config/spmorv_item.h"

namespace spmorv {

bool AnyChannelSends(const TSPMORV& list);
bool AnyChannelReceives(const TSPMORV& list);

// "PipeNO,PipeName" per channel, joined by ';', with every ',' and then
// every ';' removed from the names. At most `capacity` - 1 bytes: the text
// stops after the last whole entry that fits.
std::string ChannelListText(const TSPMORV& list, std::size_t capacity);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_CHANNEL_LIST_REPORT_H_
