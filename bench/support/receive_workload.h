// The workload of the receive benchmarks: fresh stand-in databases on one
// engine, the platform filled from sim/seed/routing.seed, uplink rows put
// into the gateway's table 50 at a time, and a MORV.ini of three channel
// records in a temporary folder.
#ifndef SPMORV_BENCH_SUPPORT_RECEIVE_WORKLOAD_H_
#define SPMORV_BENCH_SUPPORT_RECEIVE_WORKLOAD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/morv_config.h"
#include "db/db_connection.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"

namespace spmorv::bench {

// One uplink: the sender and its text (GBK).
struct Uplink {
  std::string mobile;
  std::string text;
};

// The i-th uplink of a mix of four routing cases: a task code with a
// password, a glued literal dummy code, an identity number that only the
// pattern list resolves, a message inside the business hall.
Uplink UplinkMix(int i);

class ReceiveWorkload {
 public:
  // Raises std::runtime_error when the engine is PostgreSQL and no server
  // is given. `now` dates the hall state of the seed.
  ReceiveWorkload(test::Engine engine, const LocalDateTime& now);
  ~ReceiveWorkload();

  // Adds uplink rows numbered from+1 .. from+count, texts UplinkMix(k).
  void AddUplinks(int32_t from, int count);

  // MORV.ini with three channel records on the gateway database; the
  // first receives, with UpSMSSeq 0. Not installed as TheConfig().
  TSPMORVConfig& Config() { return *config_; }
  TSPMORVItem& ReceivingChannel() { return *config_->List().Items(0); }

  const std::string& platform() const { return dbs_->platform(); }
  TDbConnection& PlatformConnection() { return *platform_conn_; }
  TDbConnection& GatewayConnection() { return *gateway_conn_; }

 private:
  std::optional<test::PostgresServer> server_;
  std::unique_ptr<test::TestDatabases> dbs_;
  std::unique_ptr<TDbConnection> platform_conn_;
  std::unique_ptr<TDbConnection> gateway_conn_;
  test::TempDir home_;
  std::unique_ptr<TSPMORVConfig> config_;
};

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_RECEIVE_WORKLOAD_H_
