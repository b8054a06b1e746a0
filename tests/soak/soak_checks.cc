/*
 * Judges a finished soak from what the databases hold. Messages and uplinks carry numbered texts,
 * and these texts are the key that joins platform rows to gateway rows. For messages, the facts of
 * all tables are gathered per text first and each number is then put in one class; for uplinks,
 * the platform's rows are replayed in order, channel by channel. Both checks count into a verdict
 * and keep a few example texts for the failures.
 */
#include "soak_checks.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "db/db_connection.h"
#include "db/db_query.h"

namespace spmorv::soak {
namespace {

// Seconds since 1970 of a local "yyyy-mm-dd hh:mm:ss", on the same scale
// as those of LocalDateTime below.
int64_t Seconds(int y, int mo, int d, int h, int mi, int s) {
  // Days from civil (proleptic Gregorian).
  y -= mo <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The year starts in March here, so the leap day comes last: March is month 0, January 10 and
  // February 11.
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
  // - 719468 is 0.
  return (era * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60 + s;
}

int64_t Seconds(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Fields that are missing stay 0 and a fraction after the seconds is ignored. No time zone is
  // applied, so only differences between times of the same local clock mean anything.
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  return Seconds(y, mo, d, h, mi, s);
}

int64_t Seconds(const LocalDateTime& t) { return Seconds(t.year, t.month, t.day, t.hour, t.minute, t.second); }

struct MessageFacts {
  int archived = 0;
  std::map<int64_t, int> send_serials;  // archive rows per send serial
  std::set<int64_t> serials;
  bool waiting = false;
  bool requeued = false;
  std::vector<int64_t> gateway_times;
};

// Opens a connection of its own for each call. An empty `value` binds nothing, so the statement
// must then have no parameter.
void ForRows(const std::string& conn_str, const std::string& sql,
             const std::function<void(const TDbQuery&)>& row, const std::string& value = {}) {
  TDbConnection conn(conn_str);
  TDbQuery q(conn);
  q.SetSql(sql);
  if (!value.empty()) q.AddString(value);
  q.Open();
  for (; !q.Eof(); q.Next()) row(q);
}

void Example(std::vector<std::string>* examples, const std::string& text) {
  if (examples->size() < 10) examples->push_back(text);
}

}  // namespace

std::string MessageText(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "SOAK %06d reliability test message", n);
  return buf;
}

std::string UplinkText(int channel, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "UP%d-%05d", channel, n);
  return buf;
}

MessageVerdict CheckMessages(const std::string& platform, const std::vector<std::string>& gateways,
                             int count, const std::vector<LocalDateTime>& host_kills, int window_s) {
  std::map<std::string, MessageFacts> facts;
  ForRows(platform, "select c_content, l_serialno, l_sendserial from tsms_sendarchive", [&](const TDbQuery& q) {
    MessageFacts& f = facts[q.AsString(0)];
    ++f.archived;
    f.serials.insert(q.AsInt64(1));
    ++f.send_serials[q.AsInt64(2)];
  });
  ForRows(platform, "select c_content, l_serialno, l_retrycount from tsms_sendwait", [&](const TDbQuery& q) {
    MessageFacts& f = facts[q.AsString(0)];
    f.waiting = true;
    f.serials.insert(q.AsInt64(1));
    f.requeued = f.requeued || q.AsInt64(2) > 0;
  });
  for (const auto& g : gateways)
    ForRows(g, "select vc2content, datcreate from tl_imt_sms_content", [&](const TDbQuery& q) {
      facts[q.AsString(0)].gateway_times.push_back(Seconds(q.AsString(1)));
    });

  std::vector<int64_t> kills;
  for (const auto& k : host_kills) kills.push_back(Seconds(k));
  MessageVerdict v;
  for (int n = 1; n <= count; ++n) {
    const std::string text = MessageText(n);
    // A message found in no table gets empty facts here and is counted as lost below.
    MessageFacts& f = facts[text];
    const int sent = static_cast<int>(f.gateway_times.size());
    // More than one serial number for the same text also shows that it was queued again.
    const bool requeued = f.requeued || f.serials.size() > 1;
    // Archive rows beyond the first of one send serial: a repeated
    // write-back, not a second send.
    int repeated = 0;
    for (const auto& [send_serial, rows] : f.send_serials) repeated += rows - 1;
    // With rows {7: 2, 8: 1} for the send serials, 3 are archived and 1 is repeated. If the
    // gateways hold 2, the repeat is dropped and 2 go on to the tests below; if they hold only 1,
    // all 3 stay and count as archived more than sent.
    if (repeated > 0 && f.archived - repeated <= sent) {
      ++v.archive_repeated_in_doubt;
      f.archived -= repeated;
    }
    // The first test that matches decides, so the order matters: the later branches rely on
    // archived rows not exceeding sends.
    if (f.archived == 0 && !f.waiting) {
      ++v.lost;
      Example(&v.examples, "lost: " + text);
    } else if (f.archived > 0 && sent == 0) {
      ++v.archived_never_sent;
      Example(&v.examples, "archived, never at the gateway: " + text);
    } else if (f.archived > sent) {
      ++v.archived_more_than_sent;
      Example(&v.examples, "archived " + std::to_string(f.archived) + " times, sent " +
                               std::to_string(sent) + ": " + text);
    } else if (sent > 1 && (f.archived > 1 || requeued)) {
      ++v.duplicates_traced;
    } else if (sent > 1) {
      // Without a trace on the platform, a duplicate is excused only by a host kill at or up to
      // window_s seconds after the first send. With a window of 60 and a first send at 100, a kill
      // at 130 excuses it, one at 90 or 170 does not.
      const int64_t first = *std::min_element(f.gateway_times.begin(), f.gateway_times.end());
      const bool after_kill = std::any_of(kills.begin(), kills.end(), [&](int64_t k) {
        return first <= k && k - first <= window_s;
      });
      if (after_kill) {
        ++v.duplicates_after_host_kill;
      } else {
        ++v.duplicates_untraced;
        Example(&v.examples, "sent " + std::to_string(sent) + " times without a trace: " + text);
      }
    } else if (f.waiting) {
      ++v.still_requeued;
    } else if (requeued) {
      ++v.requeued_and_sent;
    } else {
      // What remains has one archive row, one gateway row and one serial number.
      ++v.exactly_once;
    }
  }
  return v;
}

UplinkVerdict CheckUplinks(const std::string& platform, const std::vector<std::string>& gateways,
                           int per_channel, const std::vector<int32_t>& marks) {
  UplinkVerdict v;
  for (std::size_t c = 1; c <= gateways.size(); ++c) {
    std::map<std::string, int> number;  // text -> n
    for (int n = 1; n <= per_channel; ++n) number[UplinkText(static_cast<int>(c), n)] = n;
    // Stays -1 if the channel's last uplink is not at the gateway, so that no mark from 0 up
    // counts as behind.
    int32_t last_seq = -1;
    ForRows(gateways[c - 1], "select vc2content, numseqid from tlv_deliver_kestrovan", [&](const TDbQuery& q) {
      if (number.count(q.AsString(0)) && number[q.AsString(0)] == per_channel) last_seq = q.AsInt32(1);
    });
    std::vector<int> handed;
    ForRows(
        platform, "select c_orcontent from tsms_uplink where c_childpipe = ? order by l_upid",
        [&](const TDbQuery& q) {
          const auto it = number.find(q.AsString(0));
          if (it != number.end()) handed.push_back(it->second);
        },
        std::to_string(c));
    std::set<int> seen;
    int highest = 0, previous = 0;
    // 1, 2, 2, 3 gives one repeat. 1, 2, 3, 2 is out of order because the 2 does not directly
    // follow itself, and so is 1, 3, 2 because 2 is below the highest so far.
    for (int n : handed) {
      if (seen.count(n)) {
        if (n == previous) {
          ++v.repeats;
        } else {
          ++v.out_of_order;
          Example(&v.examples, "channel " + std::to_string(c) + ": uplink " + std::to_string(n) +
                                   " handed again after " + std::to_string(previous));
        }
      } else if (n < highest) {
        ++v.out_of_order;
        Example(&v.examples, "channel " + std::to_string(c) + ": uplink " + std::to_string(n) +
                                 " handed after " + std::to_string(highest));
      }
      seen.insert(n);
      highest = std::max(highest, n);
      previous = n;
    }
    v.handed += static_cast<int>(seen.size());
    // Counts distinct numbers, so a repeat cannot make up for a missing uplink.
    v.missing += per_channel - static_cast<int>(seen.size());
    // Channels beyond the end of `marks` are not checked.
    if (c - 1 < marks.size() && marks[c - 1] < last_seq) {
      ++v.marks_behind;
      Example(&v.examples, "channel " + std::to_string(c) + ": UpSMSSeq " + std::to_string(marks[c - 1]) +
                               " behind the last uplink " + std::to_string(last_seq));
    }
  }
  return v;
}

}  // namespace spmorv::soak
