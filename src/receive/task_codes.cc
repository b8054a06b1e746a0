#include "receive/task_codes.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/row_values.h"
#include "common/split_string.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "platform/text_encoding.h"
#include "receive/code_candidates.h"
#include "receive/dummy_pattern.h"
#include "receive/gbk_case.h"
#include "receive/routing_words.h"

namespace spmorv {

namespace {

// Codes are compared here, not in SQL, so that every engine gives the same
// answer: an engine's upper() may raise the trail byte of a double-byte
// character (SQLite raises every ASCII byte), and an engine may refuse a
// word that is not valid GBK as a parameter. The words of the text are
// therefore never bound: the rows of a class are read and compared in
// GbkUpper, the stored side as stored. An empty flag may be '' or null.
constexpr char kTasksSql[] =
    "select c_taskcode, c_validate,"
    " case when c_smstype = '1' then 1 else 0 end as l_uplink,"
    " case when c_isuse = '1' and c_ishall = '1' then 1 else 0 end as l_hall"
    " from tsms_task";
constexpr char kLiteralDummiesSql[] =
    "select c_dummycode, c_taskcode, c_param from tsms_dummycode"
    " where c_isuse = '1' and coalesce(c_dummytype, '0') in ('0', '')";
constexpr char kPatternDummiesSql[] =
    "select d.c_dummycode, d.c_taskcode, d.c_param, d.l_dummysubtype, t.c_workflow"
    " from tsms_dummycode d, tsms_task t"
    " where t.c_taskcode = d.c_taskcode and d.c_isuse = '1' and d.c_dummytype = '1'"
    " and d.l_dummysubtype in (1, 2)";
constexpr char kRegisteredCountSql[] =
    "select count(1) as l_count from taccoinfo where c_mobileno = ?";
// Codes that may be glued to the text after them: uplink tasks and halls
// (class 1) before literal dummy codes (class 2).
constexpr char kPrefixListSql[] =
    "select c_taskcode as c_code, 1 as l_class from tsms_task"
    " where c_smstype = '1' and coalesce(c_cutdistinguish, '1') in ('1', '')"
    " union all"
    " select d.c_dummycode, 2 from tsms_dummycode d, tsms_task t"
    " where t.c_taskcode = d.c_taskcode and d.c_isuse = '1'"
    " and coalesce(d.c_dummytype, '0') in ('0', '')"
    " and coalesce(t.c_cutdistinguish, '1') in ('1', '')"
    " union all"
    " select c_taskcode, 1 from tsms_task"
    " where c_isuse = '1' and c_ishall = '1' and coalesce(c_cutdistinguish, '1') in ('1', '')";

struct TTaskRow {
  std::string upper_code;  // GbkUpper of c_taskcode as stored
  std::string mode;        // c_validate blanks removed, '0' when empty
  bool uplink = false;     // c_smstype '1'
  bool hall = false;       // a hall in use
};

std::vector<TTaskRow> ReadTasks(TDbConnection& platform) {
  TDbQuery query(platform);
  query.SetSql(kTasksSql);
  query.Open();
  std::vector<TTaskRow> tasks;
  for (; !query.Eof(); query.Next()) {
    std::string mode = TrimControl(query.AsString("c_validate"));
    tasks.push_back({GbkUpper(query.AsString("c_taskcode")), mode.empty() ? "0" : mode,
                     query.AsInt32("l_uplink") == 1, query.AsInt32("l_hall") == 1});
  }
  return tasks;
}

enum class TaskKind { kAny, kUplink, kHall };

// The first task of `kind` whose code is `upper` (in GbkUpper), or null.
const TTaskRow* FindTask(const std::vector<TTaskRow>& tasks, TaskKind kind,
                         std::string_view upper) {
  for (const TTaskRow& t : tasks) {
    if ((kind == TaskKind::kUplink && !t.uplink) || (kind == TaskKind::kHall && !t.hall)) continue;
    if (t.upper_code == upper) return &t;
  }
  return nullptr;
}

struct TLiteralDummy {
  std::string task_code;
  std::string param;
};

// The first literal dummy code in use that is `upper` (in GbkUpper).
std::optional<TLiteralDummy> FindLiteralDummy(TDbConnection& platform, std::string_view upper) {
  TDbQuery query(platform);
  query.SetSql(kLiteralDummiesSql);
  query.Open();
  for (; !query.Eof(); query.Next()) {
    if (GbkUpper(query.AsString("c_dummycode")) == upper)
      return TLiteralDummy{query.AsString("c_taskcode"), query.AsString("c_param")};
  }
  return std::nullopt;
}

// Task lookups, then literal dummy codes, then hall entry codes.
bool IsWholeCode(TDbConnection& platform, std::string_view word) {
  const std::vector<TTaskRow> tasks = ReadTasks(platform);
  std::string upper = GbkUpper(word);
  if (FindTask(tasks, TaskKind::kUplink, upper)) return true;
  if (const std::optional<TLiteralDummy> dummy = FindLiteralDummy(platform, upper)) {
    upper = GbkUpper(dummy->task_code);
    if (FindTask(tasks, TaskKind::kUplink, upper)) return true;
  }
  return FindTask(tasks, TaskKind::kHall, upper) != nullptr;
}

std::vector<TCodeCandidate> ReadPrefixList(TDbConnection& platform) {
  TDbQuery query(platform);
  query.SetSql(kPrefixListSql);
  query.Open();
  std::vector<TCodeCandidate> list;
  for (; !query.Eof(); query.Next())
    list.push_back({GbkUpper(TrimControl(query.AsString(0))), "", query.AsInt32(1)});
  OrderCandidates(list);
  return list;
}

struct TPatternDummy {
  std::string pattern;  // blanks removed
  std::string task_code;
  std::string param;
  int32_t sub_type = 0;
  bool front_only = false;  // the task's c_workflow is '1'
};

std::vector<TPatternDummy> ReadPatternDummies(TDbConnection& platform) {
  TDbQuery query(platform);
  query.SetSql(kPatternDummiesSql);
  query.Open();
  std::vector<TPatternDummy> list;
  for (; !query.Eof(); query.Next()) {
    list.push_back({TrimControl(query.AsString("c_dummycode")), query.AsString("c_taskcode"),
                    query.AsString("c_param"), query.AsInt32("l_dummysubtype"),
                    TrimControl(query.AsString("c_workflow")) == "1"});
  }
  // By sub-type, then the longest pattern first.
  std::stable_sort(list.begin(), list.end(), [](const TPatternDummy& a, const TPatternDummy& b) {
    if (a.sub_type != b.sub_type) return a.sub_type < b.sub_type;
    return a.pattern.size() > b.pattern.size();
  });
  return list;
}

// The first pattern dummy that `code` matches, as a dummy match.
std::optional<TUpTaskCheck> MatchPatternDummy(TDbConnection& platform, const std::string& code) {
  for (const TPatternDummy& d : ReadPatternDummies(platform)) {
    const std::string word = d.front_only ? code.substr(0, d.pattern.size()) : code;
    if (MatchDummyPattern(d.pattern, word, d.sub_type)) {
      TUpTaskCheck found;
      found.dummy_match = true;
      found.dummy_code = word;
      found.dummy_param = d.param;
      found.dummy_task_code = d.task_code;
      return found;
    }
  }
  return std::nullopt;
}

// The sender's number as registered in taccoinfo: without a leading "86"
// or "+86".
std::string_view LocalNumber(std::string_view mobile) {
  if (mobile.starts_with("86")) return mobile.substr(2);
  if (mobile.starts_with("+86")) return mobile.substr(3);
  return mobile;
}

// Mode '1' always asks, mode '2' asks a sender whose number has no account.
// A number that is not ASCII is no registered number, and is not bound:
// engines differ in what they accept as text.
bool WantsCredentials(TDbConnection& platform, std::string_view mobile, const std::string& mode) {
  if (mode == "1") return true;
  if (mode != "2") return false;
  const std::string_view number = LocalNumber(mobile);
  if (!IsAscii(number)) return true;
  TDbQuery query(platform);
  query.SetSql(kRegisteredCountSql);
  query.AddString(std::string(number));
  query.Open();
  return query.Eof() || query.AsInt64("l_count") <= 0;
}

}  // namespace

std::string CutTaskCode(TDbConnection& platform, std::string_view text) {
  const std::vector<std::string> words = SplitString(text, ' ');
  if (words.empty()) return std::string(text);
  try {
    const std::string& first = words[0];
    if (IsWholeCode(platform, first)) return std::string(text);
    const std::vector<TCodeCandidate> prefixes = ReadPrefixList(platform);
    const TCodeCandidate* code = FindCodeAtFront(prefixes, GbkUpper(first));
    if (code == nullptr) return std::string(text);
    return SetOffCode(code->code, std::string_view(first).substr(code->code.size()), words);
  } catch (const DbError&) {
    return std::string(text);
  }
}

TUpTaskCheck CheckUpTask(TDbConnection& platform, std::string_view mobile, std::string_view code,
                         std::string& hall_type) {
  const std::string upper = GbkUpper(code);
  TUpTaskCheck check;
  std::vector<TTaskRow> tasks;
  const TTaskRow* task = nullptr;
  try {
    tasks = ReadTasks(platform);
    task = FindTask(tasks, TaskKind::kUplink, upper);
    if (task == nullptr) {
      if (FindTask(tasks, TaskKind::kHall, upper)) {
        hall_type = "-3";
        return {};
      }
      if (const std::optional<TLiteralDummy> dummy = FindLiteralDummy(platform, upper)) {
        check.dummy_match = true;
        check.dummy_code = upper;
        check.dummy_param = dummy->param;
        check.dummy_task_code = dummy->task_code;
      } else {
        std::optional<TUpTaskCheck> pattern = MatchPatternDummy(platform, upper);
        if (!pattern) return {};
        check = *pattern;
      }
      task = FindTask(tasks, TaskKind::kAny, GbkUpper(check.dummy_task_code));
      if (task == nullptr) return {};  // the dummy stands for a task that does not exist
    }
  } catch (const DbError&) {
    return {};
  }
  // From here on an error keeps the dummy match and asks for nothing.
  try {
    check.wants_credentials = WantsCredentials(platform, mobile, task->mode);
  } catch (const DbError&) {
    check.wants_credentials = false;
  }
  return check;
}

}  // namespace spmorv
