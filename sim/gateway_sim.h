// The gateway's side of the stand-in gateway database: it "sends" the text
// rows that wait (numstate 0) and delivers uplink messages.
#ifndef SPMORV_SIM_GATEWAY_SIM_H_
#define SPMORV_SIM_GATEWAY_SIM_H_

#include <string>

#include "db/db_connection.h"

namespace spmorv::sim {

class GatewaySimulator {
 public:
  explicit GatewaySimulator(TDbConnection& gateway) : gateway_(gateway) {}

  // Marks up to `max_rows` waiting text rows, oldest first, and their
  // recipient rows as sent (numstate 1, datsend now). Returns how many text
  // rows it marked. Raises DbError.
  int SendWaiting(int max_rows);

  // Adds one uplink row (GBK texts) to tlv_deliver_kestrovan.
  void PutUplink(const std::string& mobile, const std::string& text);

 private:
  TDbConnection& gateway_;
};

}  // namespace spmorv::sim

#endif  // SPMORV_SIM_GATEWAY_SIM_H_
