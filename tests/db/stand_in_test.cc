// The stand-in platform and gateway databases behave as the workers rely
// on, on every engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "support/test_databases.h"

// Requests name only what differs from the defaults; GCC warns about the
// members left out even though each has a default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace spmorv::test {
namespace {

// What one fetch call handed out, with the serials in the order the procedure returned them.
struct Fetched {
  std::vector<int64_t> serials;
  std::string mark;  // c_getdatasign of the first row
};

// The defaults describe a fetch for channel 1 that accepts all three segments used in these tests,
// so a test names only what it varies.
struct FetchRequest {
  std::string procedure = "pkg_sms_send.getUnsendSms";
  std::string channel = "1";
  std::string segment = "0,1,2,";
  int32_t rows = 100;
  std::string notice;  // getUnsendMMS only
};

// Calls a fetch procedure as a worker would and drains its rows. Besides returning them it checks
// the result's shape, so each test that fetches also verifies the columns and the mark.
Fetched Fetch(TDbConnection& conn, const FetchRequest& r) {
  TDbStoredProc proc(conn, r.procedure);
  proc.AddInputString("p_pipe", 10, "20");
  proc.AddInputString("p_childPipe", 10, r.channel);
  proc.AddInputString("p_clientip", 50, "10.0.0.1");
  proc.AddInputString("p_threadno", 10, "1");
  proc.AddInputString("p_segment", 50, r.segment);
  proc.AddInputInt32("p_rowcnt", r.rows);
  proc.AddInputString("p_mms", 10, "0");
  proc.AddInputString("p_specifypipe", 10, "0");
  // Only this procedure takes p_notice; the parameters before it are common to both.
  if (r.procedure == "pkg_sms_send.getUnsendMMS") proc.AddInputString("p_notice", 8, r.notice);
  proc.Execute();
  Fetched out;
  for (const char* column : {"l_serialno", "c_mobile", "c_content", "c_limmitdatebegin",
                             "c_limmitdateend", "c_addadvert", "c_getdatasign"}) {
    // Columns are looked up before any row is read, so an empty result must describe them too.
    EXPECT_GE(proc.Rows().FindField(column), 0) << column;
  }
  for (; !proc.Eof(); proc.Next()) {
    out.serials.push_back(proc.Rows().AsInt64("l_serialno"));
    if (out.mark.empty()) out.mark = proc.Rows().AsString("c_getdatasign");
    // All rows of one fetch carry the same mark, which lets ReSend2 address the whole batch later.
    // With no rows the mark stays empty.
    EXPECT_EQ(proc.Rows().AsString("c_getdatasign"), out.mark);
  }
  return out;
}

// Reports a part as failed so that it is queued again. With `last` 1 the taken row gives way to
// the new one; with 0 it stays, because parts of the message are still to come.
void Resend(TDbConnection& conn, int64_t serial, const std::string& part, int32_t last) {
  TDbStoredProc proc(conn, "pkg_sms_send.ReSend");
  proc.AddInputString("p_serial", 100, std::to_string(serial));
  proc.AddInputString("p_content", 4000, part);
  proc.AddInputInt32("p_del", last);
  proc.Execute();
}

class StandInTest : public DatabaseTest {
 protected:
  // Adds a waiting row; returns its serial.
  int64_t AddWaiting(const std::string& mobile, const std::string& segment = "0",
                     const std::string& extra_columns = "", const std::string& extra_values = "") {
    // The extra texts are pasted into the statement as they are, so each must begin with a comma
    // and both must name the same number of items, as in ", l_childpipe" with ", 2".
    TDbQuery q(*platform_);
    q.SetSql("insert into tsms_sendwait (c_mobile, c_content, c_segment" + extra_columns +
             ") values (?, ?, ?" + extra_values + ")");
    q.AddString(mobile);
    q.AddString("text for " + mobile);
    q.AddString(segment);
    q.ExecSql();
    // The highest serial is the new row only while nobody else inserts, so call this from one
    // thread at a time.
    return std::stoll(Scalar(*platform_, "select max(l_serialno) from tsms_sendwait"));
  }
  int Count(TDbConnection& conn, const std::string& from_where) {
    return std::stoi(Scalar(conn, "select count(1) from " + from_where));
  }
};

TEST_P(StandInTest, FetchHandsOutWaitingRowsOnceInOrderAndByCarrier) {
  int64_t a = AddWaiting("13800000001", "0");
  int64_t b = AddWaiting("13000000002", "1");
  int64_t c = AddWaiting("13300000003", "2");
  int64_t d = AddWaiting("13800000004", "0");
  AddWaiting("13800000005", "0", ", l_childpipe", ", 2");  // for channel 2 only

  // An empty segment list matches nothing, and it must not mark rows as taken either: the next
  // fetch still gets a and b.
  EXPECT_TRUE(Fetch(*platform_, {.segment = ""}).serials.empty());
  // The row limit stops this fetch before d, although d's segment is accepted.
  EXPECT_EQ(Fetch(*platform_, {.segment = "0,1,", .rows = 2}).serials,
            (std::vector<int64_t>{a, b}));
  // c is left out because its segment 2 is not in the list; the next fetch, with the default list,
  // picks it up.
  EXPECT_EQ(Fetch(*platform_, {.segment = "0,1,"}).serials, (std::vector<int64_t>{d}));
  EXPECT_EQ(Fetch(*platform_, {}).serials, (std::vector<int64_t>{c}));
  EXPECT_TRUE(Fetch(*platform_, {}).serials.empty());
  EXPECT_EQ(Fetch(*platform_, {.channel = "2"}).serials.size(), 1u);
  // Taken rows stay in the table: all five are now in state 1 and carry the client address passed
  // by Fetch.
  EXPECT_EQ(Count(*platform_, "tsms_sendwait where c_state = '1' and c_clientip = '10.0.0.1'"), 5);
}

TEST_P(StandInTest, ManyWorkersShareTheRowsWithoutOverlap) {
  const int kRows = 120;
  // A long lease, so that a slow run cannot put a taken row back in the queue and make it look
  // like an overlap.
  Exec(*platform_, "update tsms_parameter set c_value = '600' where c_item = 'FetchLeaseSeconds'");
  for (int i = 0; i < kRows; ++i) AddWaiting("1380000" + std::to_string(1000 + i));
  const int kWorkers = 4;
  // Sized before the threads start and never resized after. Each worker touches only its own
  // element, so no lock is needed.
  std::vector<std::vector<int64_t>> taken(kWorkers);
  std::vector<std::string> errors(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      try {
        // Every worker has a session of its own, so that the fetches really compete inside the
        // database.
        TDbConnection conn(dbs_->platform());
        for (;;) {
          // 120 is not a multiple of 7, so at least one batch is short. Only an empty batch ends
          // the loop normally.
          Fetched f = Fetch(conn, {.rows = 7});
          if (f.serials.empty()) break;
          taken[w].insert(taken[w].end(), f.serials.begin(), f.serials.end());
        }
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would terminate the whole test program, so its
        // text is kept and checked after the join.
        errors[w] = e.what();
      }
    });
  }
  for (std::thread& t : workers) t.join();
  // The multiset keeps duplicates, so its size shows how many rows were handed out in all. The set
  // drops them: one row lost and another taken twice would still give 120 here but only 119 there.
  std::multiset<int64_t> all;
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(errors[w], "") << "worker " << w;
    all.insert(taken[w].begin(), taken[w].end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(std::set<int64_t>(all.begin(), all.end()).size(), static_cast<size_t>(kRows));
}

TEST_P(StandInTest, ATakenRowWaitsAgainOnceItsLeaseRunsOut) {
  int64_t serial = AddWaiting("13800000001");
  Fetched first = Fetch(*platform_, {});
  ASSERT_EQ(first.serials, std::vector<int64_t>{serial});
  EXPECT_TRUE(Fetch(*platform_, {}).serials.empty());
  // Backdating the time of taking ends the lease at once, without a wait.
  Exec(*platform_, "update tsms_sendwait set d_taketime = '2000-01-01 00:00:00'");
  Fetched again = Fetch(*platform_, {});
  EXPECT_EQ(again.serials, std::vector<int64_t>{serial});
  // The second fetch gets a mark of its own, which tells it apart from the one whose lease ran
  // out.
  EXPECT_NE(again.mark, first.mark);
}

TEST_P(StandInTest, ArchiveRecordsEveryPartAndTheLastPartFinishesTheRow) {
  int64_t serial = AddWaiting("13800000001");
  Fetch(*platform_, {});
  for (int part = 1; part <= 2; ++part) {
    TDbStoredProc proc(*platform_, "pkg_sms_send.sendArchive");
    // p_del is text in this procedure, while ReSend takes it as a number. Only the last part
    // passes 1.
    proc.AddInputString("p_del", 10, part == 2 ? "1" : "0");
    proc.AddInputString("p_serial", 10, std::to_string(serial));
    proc.AddInputString("p_sendserial", 10, std::to_string(100 + part));
    proc.AddInputInt32("p_order", part);
    // The two quotes are part of the value. It is bound, not pasted into SQL, so the archive must
    // return both of them unchanged.
    proc.AddInputString("p_content", 4000, "part it''s " + std::to_string(part));
    proc.AddInputString("p_user", 50, "admin");
    proc.AddInputInt32("p_serialmode", 0);
    proc.AddInputInt32("p_serialresidual", 0);
    proc.AddInputInt32("p_spseqint", 0);
    proc.AddInputString("p_spseqstr", 100, "");
    proc.AddInputString("p_adcontent", 4000, "");
    proc.AddInputInt32("p_splitcount", 2);
    // The send worker leaves the call's result unread; it does the same work.
    if (part == 1) {
      // This path offers no rows to read, but the archive entry must still be written; the count
      // of 2 below includes it.
      proc.ExecuteWithoutRows();
      EXPECT_TRUE(proc.Eof());
    } else {
      proc.Execute();
    }
    // The waiting row survives part 1 and is gone after part 2.
    EXPECT_EQ(Count(*platform_, "tsms_sendwait"), part == 2 ? 0 : 1);
  }
  // The mobile number is not among the call's parameters, so the procedure has to copy it from the
  // waiting row before removing that row.
  EXPECT_EQ(Count(*platform_, "tsms_sendarchive where c_mobile = '13800000001' and "
                              "l_splitcount = 2 and c_user = 'admin'"),
            2);
  EXPECT_EQ(Scalar(*platform_, "select c_content from tsms_sendarchive where l_order = 2"),
            "part it''s 2");
}

TEST_P(StandInTest, ResendQueuesThePartAgainUntilTheLimitThenKeepsItFailed) {
  // With a limit of 2, attempts 1 and 2 leave a row that can be fetched again, and attempt 3
  // raises the retry count to 3 and ends the cycle.
  Exec(*platform_, "update tsms_parameter set c_value = '2' where c_item = 'ReSendLimit'");
  int64_t serial = AddWaiting("13800000001");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Fetched f = Fetch(*platform_, {});
    ASSERT_EQ(f.serials.size(), 1u) << "attempt " << attempt;
    // Uses the serial just fetched, not the first one, since a queued part may have a new serial.
    // l_origserial below is what leads back to the original message.
    Resend(*platform_, f.serials[0], "part 1", 1);
    EXPECT_EQ(Count(*platform_, "tsms_sendwait"), 1);
    EXPECT_EQ(Scalar(*platform_, "select l_retrycount from tsms_sendwait"),
              std::to_string(attempt));
    EXPECT_EQ(Scalar(*platform_, "select l_origserial from tsms_sendwait"),
              std::to_string(serial));
  }
  // The third re-queue went beyond the limit: kept, failed, no longer fetched.
  EXPECT_EQ(Scalar(*platform_, "select c_state from tsms_sendwait"), "3");
  EXPECT_EQ(Scalar(*platform_, "select c_content from tsms_sendwait"), "part 1");
  EXPECT_TRUE(Fetch(*platform_, {}).serials.empty());

  // A part that is not the last keeps its message; an unknown one fails.
  int64_t other = AddWaiting("13800000002");
  Resend(*platform_, other, "part 1", 0);
  EXPECT_EQ(Count(*platform_, "tsms_sendwait where l_serialno = " + std::to_string(other)), 1);
  // An unknown serial must raise an error, so that a worker does not believe its part was queued.
  EXPECT_THROW(Resend(*platform_, 999999, "x", 1), DbError);
}

TEST_P(StandInTest, AnnouncementFetchTakesOneAnnouncementAndResend2QueuesItAgain) {
  // Announcement 7 has three recipients and announcement 8 has two. With one ordinary row that
  // makes six rows in all.
  for (int i = 0; i < 3; ++i) AddWaiting("1380000000" + std::to_string(i), "0",
                                         ", c_notice, l_noticeid", ", '1', 7");
  for (int i = 0; i < 2; ++i) AddWaiting("1390000000" + std::to_string(i), "0",
                                         ", c_notice, l_noticeid", ", '1', 8");
  int64_t ordinary = AddWaiting("13700000000");

  // The row limit of 100 would have room for all five announcement rows, but one call stays with a
  // single announcement, so it returns the three rows of number 7.
  Fetched notice = Fetch(*platform_, {.procedure = "pkg_sms_send.getUnsendMMS", .notice = "1"});
  EXPECT_EQ(notice.serials.size(), 3u);
  // Notice 0 asks for ordinary messages only; the two rows of announcement 8 keep waiting.
  EXPECT_EQ(Fetch(*platform_, {.procedure = "pkg_sms_send.getUnsendMMS", .notice = "0"}).serials,
            std::vector<int64_t>{ordinary});

  TDbStoredProc resend2(*platform_, "pkg_sms_send.ReSend2");
  resend2.AddInputString("p_serial", 100, std::to_string(notice.serials[0]));
  resend2.AddInputString("p_content", 4000, "notice part");
  resend2.AddInputInt32("p_del", 1);
  resend2.AddInputInt32("p_cut", 0);
  // The mark selects the rows: one call naming a single serial puts all three rows of that fetch
  // back in the queue.
  resend2.AddInputString("p_getdatasign", 4000, notice.mark);
  resend2.Execute();
  EXPECT_EQ(Count(*platform_, "tsms_sendwait where l_noticeid = 7 and c_state = '0' and "
                              "l_retrycount = 1 and c_content = 'notice part'"),
            3);
  // Without the other conditions the count is still 3, so the taken rows were replaced or reset
  // and not left beside new ones.
  EXPECT_EQ(Count(*platform_, "tsms_sendwait where l_noticeid = 7"), 3);
  // Mixed fetch takes what is left, announcements included.
  EXPECT_EQ(Fetch(*platform_, {}).serials.size(), 5u);
  EXPECT_THROW(resend2.Execute(), DbError);  // that fetch mark is used up
  // The failed call changed nothing: 3 + 2 + 1 rows remain.
  EXPECT_EQ(Count(*platform_, "tsms_sendwait"), 6);
}

TEST_P(StandInTest, DoUpRecordsItsThirteenParametersPerPackage) {
  for (const char* package : {"pkg_sms_up", "pkg_sms_up_base"}) {
    TDbStoredProc proc(*platform_, std::string(package) + ".doUp");
    const char* names[] = {"p_orcontent", "p_mobile", "p_content", "p_type", "p_acco",
                           "p_pass", "p_taskcode", "p_dummycode", "p_param", "p_pipe",
                           "p_childpipe", "p_user", "p_halltype"};
    // Skipping two characters drops the "p_", so each parameter carries its own name as its value,
    // for example "orcontent". A value stored in the wrong column then shows. The longest has 9
    // characters and fits the declared 10.
    for (const char* name : names) proc.AddInputString(name, 10, name + 2);
    proc.Execute();
    EXPECT_EQ(Count(*platform_, std::string("tsms_uplink where c_package = '") + package +
                                    "' and c_orcontent = 'orcontent' and c_halltype = "
                                    "'halltype' and c_pipe = 'pipe' and c_acco = 'acco'"),
              1);
  }
}

TEST_P(StandInTest, GatewayAnswersTheQueueCountAndTheUplinkPoll) {
  for (int i = 1; i <= 3; ++i) {
    // The third message is inserted as already handled, so the queue count must be 2.
    Exec(*gateway_, "insert into tl_imt_sms_content (numcontentid, numstate) values (" +
                        std::to_string(i) + ", " + (i == 3 ? "1" : "0") + ")");
  }
  EXPECT_EQ(Scalar(*gateway_, "select count(1) from tl_imt_sms_content where numstate = 0"), "2");

  for (int i = 0; i < 60; ++i) {
    Exec(*gateway_, "insert into tlv_deliver_kestrovan (vc2srcmobile, vc2content) values "
                    "(' 13800000001 ', 'CX " + std::to_string(i) + "')");
  }
  TDbQuery poll(*gateway_);
  // Sixty uplinks numbered from 1 leave 55 above 5, and the limit cuts those to 50: numbers 6 to
  // 55. The sort has to come before the cut, or a poll could skip low numbers for good.
  poll.SetSql(gateway_->Dialect().LimitRowsSql(
      "select numseqid,datlastsend,vc2srcmobile,vc2content from tlv_deliver_kestrovan where "
      "numseqid > " + std::to_string(5) + " order by numseqid",
      50));
  poll.Open();
  EXPECT_EQ(poll.Rows().RecordCount(), 50);
  EXPECT_EQ(poll.AsInt32("numseqid"), 6);
  // The blanks around the number are kept as stored, so a reader that needs a bare number must
  // trim it.
  EXPECT_EQ(poll.AsString("vc2srcmobile"), " 13800000001 ");
  // The inserts leave this column out, so its default has to supply the time.
  EXPECT_FALSE(poll.IsNull("datlastsend"));
}

// TEST_P bodies run only when instantiated, so a new engine has to be covered by this macro to
// reach the tests above.
SPMORV_FOR_EACH_ENGINE(StandInTest);

}  // namespace
}  // namespace spmorv::test
