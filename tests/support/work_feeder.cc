/*
 * A background thread inserts numbered rows into two databases until it is told to stop, and a
 * separate helper reads a single number back. Each round opens fresh connections, so a lost server
 * costs only that round. The counters move on only after a successful insert, which makes them
 * both the next text to offer and the tally.
 */
#include "support/work_feeder.h"

#include <chrono>
#include <utility>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"

namespace spmorv::test {

// The thread member is declared last, so the stop flag and counters are initialized before Run can
// read them.
WorkFeeder::WorkFeeder(std::string platform, std::string gateway)
    : platform_(std::move(platform)), gateway_(std::move(gateway)), thread_([this] { Run(); }) {}

WorkFeeder::~WorkFeeder() { Stop(); }

void WorkFeeder::Stop() {
  stop_.store(true);
  // After the first join the thread is no longer joinable, so the destructor may follow an
  // explicit Stop.
  if (thread_.joinable()) thread_.join();
}

void WorkFeeder::Run() {
  while (!stop_.load()) {
    Feed(platform_,
         "insert into tsms_sendwait (c_mobile, c_content, c_segment) select ?, ?, '0' from dual "
         "where not exists (select 1 from tsms_sendwait where c_content = ?) "
         "and not exists (select 1 from tsms_sendarchive where c_content = ?)",
         "m", 4, &next_message_);
    Feed(gateway_,
         "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) select ?, ? from dual "
         "where not exists (select 1 from tlv_deliver_kestrovan where vc2content = ?)",
         "u", 1, &next_uplink_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void WorkFeeder::Feed(const std::string& connection, const std::string& sql,
                      const std::string& prefix, int how_many, int* next) {
  try {
    TDbConnection conn(connection);
    conn.SetLoginTimeout(2);
    TDbQuery q(conn);
    q.SetSql(sql);
    for (int i = 0; i < how_many; ++i) {
      const std::string text = prefix + std::to_string(*next);
      q.ClearParams();
      q.AddString("139" + std::to_string(10000000 + *next));
      q.AddString(text);
      q.AddString(text);
      // The message statement checks two tables and so has a fourth placeholder.
      if (prefix == "m") q.AddString(text);
      q.ExecSql();
      // Skipped when ExecSql throws: if m7 fails, the next round starts at m7 again.
      ++*next;
    }
  } catch (const DbError&) {
    // The server is away: the same text is offered again next time.
  }
}

int64_t CountOn(const std::string& connection, const std::string& sql) {
  try {
    TDbConnection conn(connection);
    conn.SetLoginTimeout(2);
    TDbQuery q(conn);
    q.SetSql(sql);
    q.Open();
    return q.AsInt64(0);
  } catch (const DbError&) {
    // Distinguishes an unreachable server from a count of 0.
    return -1;
  }
}

}  // namespace spmorv::test
