// Receiving channels that share a gateway. Each receive worker reads the
// whole uplink table of its gateway from its own UpSMSSeq, so two
// receiving channels with the same gateway connection string hand every
// uplink to the platform once each. That may be meant; morvhost says so.
#ifndef SPMORV_HOST_SHARED_GATEWAYS_H_
#define SPMORV_HOST_SHARED_GATEWAYS_H_

#include <string>
#include <vector>

#include "config/spmorv_item.h"

namespace spmorv::host {

// One warning line (UTF-8, without "morvhost: ") per gateway that two or
// more channels with UseReceive share, naming the channels by PipeNO and
// the gateway with its passwords masked.
std::vector<std::string> SharedGatewayWarnings(const TSPMORV& channels);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_SHARED_GATEWAYS_H_
