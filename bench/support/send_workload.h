// The workload of the send benchmarks: fresh stand-in databases on one
// engine, N waiting single-part messages put in by one bulk statement, and
// the channel record the workers send them through.
#ifndef SPMORV_BENCH_SUPPORT_SEND_WORKLOAD_H_
#define SPMORV_BENCH_SUPPORT_SEND_WORKLOAD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/spmorv_item.h"
#include "db/db_connection.h"
#include "kit/host_kit.h"
#include "support/test_databases.h"

namespace spmorv::bench {

using test::Engine;

// "postgres" or "sqlite".
const char* EngineLabel(Engine engine);

// The shared PostgreSQL server of MORV_PG_HOST / MORV_PG_PORT, if given.
std::optional<test::PostgresServer> BenchPostgres();

// The host's settings of the send benchmarks on `platform`: user operator,
// split length 70.
kit::HostOptions SendHostOptions(const std::string& platform);

// The sending channel of the benchmarks on `gateway`: all carriers,
// FetchCnt 500, FetchSep 5, no queue limit, send type 1.
TSPMORVItem ChannelRecord(const std::string& gateway, int32_t pipe_no, int32_t thread_count);

// Five GBK texts of 46, 12, 30, 58 and 70 characters: one part each at a
// split length of 70.
const std::vector<std::string>& SinglePartTexts();

class SendWorkload {
 public:
  // Fresh platform and gateway databases; raises std::runtime_error when
  // the engine is PostgreSQL and no server is given.
  explicit SendWorkload(Engine engine);
  ~SendWorkload();

  // Adds `count` waiting messages of carrier 0 for any channel, numbers
  // 13910000000 upwards, message g with SinglePartTexts()[g % 5].
  void SeedMessages(int count);

  // ChannelRecord() on this workload's gateway.
  TSPMORVItem Channel(int32_t pipe_no, int32_t thread_count) const;

  int64_t ArchivedParts();    // rows of tsms_sendarchive
  int64_t GatewayTexts();     // rows of tl_imt_sms_content
  int64_t GatewayRecipients();  // rows of tl_imt_sendlist
  int64_t Unfinished();       // tsms_sendwait rows waiting or taken

  Engine engine() const { return engine_; }
  const std::string& platform() const { return dbs_->platform(); }
  const std::string& gateway() const { return dbs_->gateway(); }

 private:
  int64_t Count(TDbConnection& conn, const std::string& sql);

  Engine engine_;
  std::optional<test::PostgresServer> server_;
  std::unique_ptr<test::TestDatabases> dbs_;
  std::unique_ptr<TDbConnection> platform_conn_;
  std::unique_ptr<TDbConnection> gateway_conn_;
};

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_SEND_WORKLOAD_H_
