/*
 * Plays the gateway by changing rows through a connection that the caller owns and that must
 * outlive the simulator. A send pass first collects the waiting ids and then runs two updates for
 * each id, while an uplink is a single insert.
 */
#include "gateway_sim.h"

#include <vector>

#include "db/db_query.h"

namespace spmorv::sim {

int GatewaySimulator::SendWaiting(int max_rows) {
  gateway_.EnsureOpen();
  const TDbDialect& dialect = gateway_.Dialect();
  TDbQuery waiting(gateway_);
  waiting.SetSql(dialect.LimitRowsSql(
      "select numcontentid from tl_imt_sms_content where numstate = 0 order by numcontentid",
      max_rows));
  waiting.Open();
  // The ids are read in full and the query is closed before the first update, so no update runs
  // beside an open cursor.
  std::vector<int64_t> ids;
  for (; !waiting.Eof(); waiting.Next()) ids.push_back(waiting.AsInt64("numcontentid"));
  waiting.Close();

  std::string now = dialect.CurrentTimeSql();
  TDbQuery recipients(gateway_);
  recipients.SetSql("update tl_imt_sendlist set numstate = 1, datsend = " + now +
                    " where numcontentid = ? and numstate = 0");
  recipients.SetPrepared(true);
  TDbQuery text(gateway_);
  text.SetSql("update tl_imt_sms_content set numstate = 1, datsend = " + now +
              " where numcontentid = ? and numstate = 0");
  text.SetPrepared(true);
  int sent = 0;
  for (int64_t id : ids) {
    recipients.ClearParams();
    recipients.AddInt64(id);
    recipients.ExecSql();
    text.ClearParams();
    text.AddInt64(id);
    // An id counts only when its text row was still in state 0.
    if (text.ExecSql() > 0) ++sent;
  }
  return sent;
}

void GatewaySimulator::PutUplink(const std::string& mobile, const std::string& text) {
  TDbQuery insert(gateway_);
  insert.SetSql("insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values (?, ?)");
  insert.AddString(mobile);
  insert.AddString(text);
  insert.ExecSql();
}

}  // namespace spmorv::sim
