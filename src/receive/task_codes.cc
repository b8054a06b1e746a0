#include "receive/task_codes.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/row_values.h"
#include "common/split_string.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "receive/code_candidates.h"
#include "receive/dummy_pattern.h"
#include "receive/gbk_case.h"
#include "receive/routing_words.h"

namespace spmorv {

namespace {

// Codes are compared ignoring case: both sides in upper case, the stored
// side as stored. An empty flag may be '' or null.
constexpr char kUplinkTaskSql[] =
    "select c_validate from tsms_task"
    " where c_smstype = '1' and upper(c_taskcode) = upper(?)";
constexpr char kAnyTaskSql[] =
    "select c_validate from tsms_task where upper(c_taskcode) = upper(?)";
constexpr char kHallTaskSql[] =
    "select c_taskcode from tsms_task"
    " where c_isuse = '1' and c_ishall = '1' and upper(c_taskcode) = upper(?)";
constexpr char kLiteralDummySql[] =
    "select c_taskcode, c_param from tsms_dummycode"
    " where c_isuse = '1' and coalesce(c_dummytype, '0') in ('0', '')"
    " and upper(c_dummycode) = upper(?)";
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

// The rows of `sql` with one text parameter; null fields read as "".
void OpenWith(TDbQuery& query, const char* sql, std::string_view value) {
  query.SetSql(sql);
  query.AddString(std::string(value));
  query.Open();
}

bool HasRow(TDbConnection& platform, const char* sql, std::string_view value) {
  TDbQuery query(platform);
  OpenWith(query, sql, value);
  return !query.Eof();
}

// c_validate blanks removed, '0' when empty.
std::string ValidationMode(const TDbQuery& task) {
  std::string mode = TrimControl(task.AsString("c_validate"));
  return mode.empty() ? "0" : mode;
}

std::optional<std::string> TaskMode(TDbConnection& platform, const char* sql,
                                    std::string_view code) {
  TDbQuery query(platform);
  OpenWith(query, sql, code);
  if (query.Eof()) return std::nullopt;
  return ValidationMode(query);
}

// Task lookups, then literal dummy codes, then hall entry codes.
bool IsWholeCode(TDbConnection& platform, std::string_view word) {
  if (HasRow(platform, kUplinkTaskSql, word)) return true;
  std::string hall_word(word);
  {
    TDbQuery dummy(platform);
    OpenWith(dummy, kLiteralDummySql, word);
    if (!dummy.Eof()) {
      hall_word = dummy.AsString("c_taskcode");
      dummy.Close();
      if (HasRow(platform, kUplinkTaskSql, hall_word)) return true;
    }
  }
  return HasRow(platform, kHallTaskSql, hall_word);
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
bool WantsCredentials(TDbConnection& platform, std::string_view mobile, const std::string& mode) {
  if (mode == "1") return true;
  if (mode != "2") return false;
  TDbQuery query(platform);
  OpenWith(query, kRegisteredCountSql, LocalNumber(mobile));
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
  std::optional<std::string> mode;
  try {
    mode = TaskMode(platform, kUplinkTaskSql, upper);
    if (!mode) {
      if (HasRow(platform, kHallTaskSql, upper)) {
        hall_type = "-3";
        return {};
      }
      {
        TDbQuery dummy(platform);
        OpenWith(dummy, kLiteralDummySql, upper);
        if (!dummy.Eof()) {
          check.dummy_match = true;
          check.dummy_code = upper;
          check.dummy_param = dummy.AsString("c_param");
          check.dummy_task_code = dummy.AsString("c_taskcode");
        }
      }
      if (!check.dummy_match) {
        std::optional<TUpTaskCheck> pattern = MatchPatternDummy(platform, upper);
        if (!pattern) return {};
        check = *pattern;
      }
    }
  } catch (const DbError&) {
    return {};
  }
  // From here on an error keeps the dummy match and asks for nothing.
  try {
    if (!mode) {
      mode = TaskMode(platform, kAnyTaskSql, check.dummy_task_code);
      if (!mode) return {};  // the dummy stands for a task that does not exist
    }
    check.wants_credentials = WantsCredentials(platform, mobile, *mode);
  } catch (const DbError&) {
    check.wants_credentials = false;
  }
  return check;
}

}  // namespace spmorv
