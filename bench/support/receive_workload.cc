/*
 * Prepares databases, routing data and channel settings for the receive benchmarks. The
 * constructor opens both connections, loads the seed through them and saves the configuration;
 * AddUplinks then inserts rows through the same gateway connection.
 */
#include "support/receive_workload.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "db/db_query.h"
#include "platform/text_encoding.h"
#include "seed_file.h"
#include "seeder.h"
#include "support/send_workload.h"

namespace spmorv::bench {

// The remainder picks the case, so 6 gives the identity number and 7 the second sender.
Uplink UplinkMix(int i) {
  switch (i % 4) {
    case 0: return {"13700137000", Gbk(u8"CX 123456 600000")};
    case 1: return {"13700137000", Gbk(u8"余额100")};
    case 2: return {"13700137000", Gbk(u8"11010519491231002X")};
    default: return {"13900139001", Gbk(u8"2 1234567890 123456")};
  }
}

namespace {

std::string ReadRoutingSeed() {
  // Binary mode hands the seed's bytes to the parser unchanged.
  std::ifstream in(SPMORV_SOURCE_DIR "/sim/seed/routing.seed", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read sim/seed/routing.seed");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ReceiveWorkload::ReceiveWorkload(test::Engine engine, const LocalDateTime& now) {
  if (engine == test::Engine::kPostgres) {
    server_ = BenchPostgres();
    if (!server_) throw std::runtime_error("no PostgreSQL server given (MORV_PG_HOST, MORV_PG_PORT)");
  }
  // The pointer refers to the member server_, which is declared before dbs_ and so outlives it; it
  // is null for the other engine.
  dbs_ = std::make_unique<test::TestDatabases>(engine, server_ ? &*server_ : nullptr);
  platform_conn_ = std::make_unique<TDbConnection>(dbs_->platform());
  gateway_conn_ = std::make_unique<TDbConnection>(dbs_->gateway());
  platform_conn_->Open();
  gateway_conn_->Open();
  sim::LoadSeed(sim::ParseSeedFile(ReadRoutingSeed(), now), *platform_conn_, *gateway_conn_);

  config_ = std::make_unique<TSPMORVConfig>(home_.File("MORV.ini"));
  // Gives channels 11, 12 and 13, of which only 11 receives.
  for (int i = 0; i < 3; ++i) {
    TSPMORVItem* c = config_->List().Add();
    c->PipeNO = 11 + i;
    c->PipeName = "r" + std::to_string(i);
    c->ConnStr = dbs_->gateway();
    c->UseSend = true;
    c->UseReceive = i == 0;
    c->SendThreadCnt = 2;
    c->FetchCnt = 500;
    c->FetchSep = 5;
    c->UpSMSSeq.store(0);
  }
  config_->Save();
}

ReceiveWorkload::~ReceiveWorkload() {
  // The connections go before the databases they are open on.
  config_.reset();
  platform_conn_.reset();
  gateway_conn_.reset();
  dbs_.reset();
}

// AddUplinks(50, 50) writes numbers 51 to 100, so a caller advances `from` by `count` to avoid
// repeating numbers.
void ReceiveWorkload::AddUplinks(int32_t from, int count) {
  TDbQuery q(*gateway_conn_);
  for (int k = 1; k <= count; ++k) {
    const Uplink u = UplinkMix(from + k);
    q.SetSql("insert into tlv_deliver_kestrovan (numseqid, vc2srcmobile, vc2content, vc2destnum) "
             "values (?, ?, ?, '10657')");
    q.AddInt32(from + k);
    q.AddString(u.mobile);
    q.AddString(u.text);
    q.ExecSql();
  }
}

}  // namespace spmorv::bench
