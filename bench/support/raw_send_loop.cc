/*
 * Moves waiting rows from the platform to the gateway one at a time, with six statement objects
 * reused throughout. Each fetched row gets a send serial and a content id, goes into two gateway
 * tables under that id, and is then archived on the platform. The loop ends only on an empty
 * fetch, so it relies on the procedures no longer offering rows that were handled.
 */
#include "support/raw_send_loop.h"

#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"

namespace spmorv::bench {

int64_t RunRawSendLoop(const std::string& platform, const std::string& gateway,
                       int32_t channel_no, int32_t thread_no) {
  // Declared ahead of the statements built on them, so on return or exception the statements are
  // destroyed first.
  TDbConnection platform_conn(platform);
  TDbConnection gateway_conn(gateway);
  platform_conn.Open();
  gateway_conn.Open();
  TDbStoredProc fetch(platform_conn, "pkg_sms_send.getUnsendSms");
  TDbStoredProc archive(platform_conn, "pkg_sms_send.sendArchive");
  TDbQuery serial(platform_conn);
  TDbQuery content_id(gateway_conn);
  TDbQuery recipient_insert(gateway_conn);
  TDbQuery text_insert(gateway_conn);
  // Prepared once, as the database layer best runs a loop of statements.
  for (TDbStoredProc* p : {&fetch, &archive}) p->SetPrepared(true);
  for (TDbQuery* q : {&serial, &content_id, &recipient_insert, &text_insert}) q->SetPrepared(true);
  const std::string serial_sql =
      platform_conn.Dialect().NextValueSql("seq_smssendarchive_sendserial");
  const std::string content_id_sql =
      gateway_conn.Dialect().NextValueSql("tlseq_imt_sms_content", "sms_id");
  const TDbDialect& d = gateway_conn.Dialect();
  // Seven values are bound to this text in order: content id, 401, text, start, end, source number
  // and branch code. The 32 and the 1 are literals and take no parameter.
  const std::string text_sql =
      "insert into tl_imt_sms_content(numcontentid, numprodid, vc2content, nummessageformat, "
      "numsendmethod, datstart, datend, vc2sourcenun,vc2branchcode) values(?, ?, ?, 32, 1, " +
      d.DateTimeFromTextSql("?") + ", " + d.DateTimeFromTextSql("?") + ",?,?)";

  int64_t moved = 0;
  for (;;) {
    // The same object serves every round, so the old result is closed and the parameter list
    // emptied before the eight inputs are added again.
    fetch.Close();
    fetch.ClearParameters();
    fetch.AddInputString("p_pipe", 10, "20");
    fetch.AddInputString("p_childPipe", 10, std::to_string(channel_no));
    fetch.AddInputString("p_clientip", 50, "127.0.0.1");
    fetch.AddInputString("p_threadno", 10, std::to_string(thread_no));
    fetch.AddInputString("p_segment", 50, "0,1,2,");
    fetch.AddInputInt32("p_rowcnt", 500);
    fetch.AddInputString("p_mms", 10, "0");
    fetch.AddInputString("p_specifypipe", 10, "0");
    fetch.Execute();
    // With 1200 rows waiting and full batches, the fetches bring 500, 500 and 200 rows, and the
    // fourth, empty one returns 1200. An empty first fetch returns 0.
    if (fetch.Eof()) return moved;
    for (; !fetch.Eof(); fetch.Next()) {
      const TDbRows& row = fetch.Rows();
      const std::string serial_no = row.AsString("l_serialno");
      const std::string mobile = row.AsString("c_mobile");
      const std::string content = row.AsString("c_content");

      serial.Close();
      serial.SetSql(serial_sql);
      serial.Open();
      const std::string send_serial = serial.AsString(0);

      content_id.Close();
      content_id.SetSql(content_id_sql);
      content_id.Open();
      // This id goes into both inserts below and is what links the recipient to the text.
      const int32_t id = content_id.AsInt32("sms_id");

      recipient_insert.Close();
      recipient_insert.SetSql("insert into tl_imt_sendlist(numcontentid, vc2mobile) values(?,?)");
      recipient_insert.AddInt32(id);
      recipient_insert.AddString(mobile);
      recipient_insert.ExecSql();

      text_insert.Close();
      text_insert.SetSql(text_sql);
      text_insert.AddInt32(id);
      text_insert.AddInt32(401);
      text_insert.AddString(content);
      text_insert.AddString("2026-12-22 00:00:00");
      text_insert.AddString("2026-12-25 23:59:59");
      text_insert.AddString("10657");
      text_insert.AddString("001");
      text_insert.ExecSql();

      // Comes after both inserts: an exception from either leaves the function before this row is
      // archived.
      archive.Close();
      archive.ClearParameters();
      archive.AddInputString("p_del", 10, "1");
      archive.AddInputString("p_serial", 10, serial_no);
      archive.AddInputString("p_sendserial", 10, send_serial);
      // Part 1 of 1, together with p_splitcount below: the content is passed on whole and never
      // split here.
      archive.AddInputInt32("p_order", 1);
      archive.AddInputString("p_content", 4000, content);
      archive.AddInputString("p_user", 50, "operator");
      archive.AddInputInt32("p_serialmode", 0);
      archive.AddInputInt32("p_serialresidual", 0);
      archive.AddInputInt32("p_spseqint", 0);
      archive.AddInputString("p_spseqstr", 100, "");
      archive.AddInputString("p_adcontent", 4000, "");
      archive.AddInputInt32("p_splitcount", 1);
      archive.Execute();
      ++moved;
    }
  }
}

}  // namespace spmorv::bench
