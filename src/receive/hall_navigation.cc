#include "receive/hall_navigation.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/row_values.h"
#include "common/split_string.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "platform/text_encoding.h"
#include "receive/code_candidates.h"
#include "receive/gbk_case.h"
#include "receive/routing_words.h"

namespace spmorv {

namespace {

// The hall's own codes come from its task row, the menu entries from the
// nodes in use under one parent.
constexpr char kHallCodeSql[] =
    " from tsms_task where l_smsid = ? and c_isuse = '1'";
constexpr char kChildNodesSql[] =
    " from tsms_hallnode where l_hallid = ? and l_parent = ? and c_isuse = '1'";

constexpr char kTopCutFlagSql[] =
    "select c_cutdistinguish from tsms_task where l_smsid = ? and c_isuse = '1'";
constexpr char kCurrentNodeSql[] =
    "select n.l_parent, n.c_type, n.c_taskcode, t.c_cutdistinguish"
    " from tsms_hallnode n, tsms_task t"
    " where n.l_hallid = ? and n.l_serial = ? and n.c_isuse = '1'"
    " and t.l_smsid = ? and t.c_isuse = '1'";

struct THallPosition {
  int64_t hall = 0;
  int64_t node = 0;
};

struct THallMenu {
  std::vector<TCodeCandidate> candidates;  // in list order
  bool cut = false;         // codes are also found at the front of a word
  bool free_input = false;  // the current node takes the message as input
  std::string node_code;    // of the current node
};

// The last 11 bytes of the sender's number, as the platform stores it.
std::string_view StoredMobile(std::string_view mobile) {
  return mobile.size() > 11 ? mobile.substr(mobile.size() - 11) : mobile;
}

// A number that is not ASCII is in no hall, and is not bound: engines
// differ in what they accept as text.
std::optional<THallPosition> ReadHallState(TDbConnection& platform, std::string_view mobile) {
  const std::string_view stored = StoredMobile(mobile);
  if (!IsAscii(stored)) return std::nullopt;
  platform.EnsureOpen();  // the dialect is known once the connection is open
  TDbQuery query(platform);
  query.SetSql("select l_hallid, l_curnode from tsms_hall_actionstate where d_alivetime >= " +
               platform.Dialect().CurrentTimeSql() +
               " and c_commexit = '0' and trim(c_mobile) = ?");
  query.AddString(std::string(stored));
  query.Open();
  if (query.Eof()) return std::nullopt;
  return THallPosition{query.AsInt64("l_hallid"), query.AsInt64("l_curnode")};
}

// A cut flag as stored: '1' or empty allows cutting.
bool AllowsCut(const std::string& stored) {
  const std::string flag = TrimControl(stored);
  return flag.empty() || flag == "1";
}

// Reads the rows of `sql` (code, type, order class) into the menu, in
// list order.
void ReadCandidates(TDbQuery& query, THallMenu& menu) {
  query.Open();
  for (; !query.Eof(); query.Next()) {
    menu.candidates.push_back({GbkUpper(TrimControl(query.AsString(0))),
                               TrimControl(query.AsString(1)), query.AsInt32(2)});
  }
  OrderCandidates(menu.candidates);
}

// At the top: the hall's four codes and the nodes right under the top.
THallMenu ReadTopMenu(TDbConnection& platform, int64_t hall) {
  THallMenu menu;
  {
    TDbQuery flag(platform);
    flag.SetSql(kTopCutFlagSql);
    flag.AddInt64(hall);
    flag.Open();
    menu.cut = !flag.Eof() && AllowsCut(flag.AsString("c_cutdistinguish"));
  }
  TDbQuery query(platform);
  const std::string own = std::string(", '0', 1") + kHallCodeSql;
  query.SetSql("select c_taskcode as c_code, '0' as c_type, 1 as l_class" + std::string(kHallCodeSql) +
               " union all select c_exitcode" + own + " union all select c_returncode" + own +
               " union all select c_returnorigincode" + own +
               " union all select c_taskcode, c_type, 1" + kChildNodesSql);
  for (int i = 0; i < 4; ++i) query.AddInt64(hall);
  query.AddInt64(hall);
  query.AddInt64(hall);
  ReadCandidates(query, menu);
  return menu;
}

// At a node: the hall's exit and return codes and the node's children,
// then the node's siblings (itself among them).
THallMenu ReadNodeMenu(TDbConnection& platform, const THallPosition& at) {
  THallMenu menu;
  int64_t parent = 0;
  {
    TDbQuery node(platform);
    node.SetSql(kCurrentNodeSql);
    node.AddInt64(at.hall);
    node.AddInt64(at.node);
    node.AddInt64(at.hall);
    node.Open();
    if (!node.Eof()) {
      parent = node.AsInt64("l_parent");
      menu.free_input = TrimControl(node.AsString("c_type")) == "2";
      menu.node_code = TrimControl(node.AsString("c_taskcode"));
      menu.cut = AllowsCut(node.AsString("c_cutdistinguish"));
    }
  }
  TDbQuery query(platform);
  const std::string own = std::string(", '0', 1") + kHallCodeSql;
  query.SetSql("select c_exitcode as c_code, '0' as c_type, 1 as l_class" +
               std::string(kHallCodeSql) + " union all select c_returncode" + own +
               " union all select c_returnorigincode" + own +
               " union all select c_taskcode, c_type, 1" + kChildNodesSql +
               " union all select c_taskcode, c_type, 2" + kChildNodesSql);
  for (int i = 0; i < 3; ++i) query.AddInt64(at.hall);
  query.AddInt64(at.hall);
  query.AddInt64(at.node);
  query.AddInt64(at.hall);
  query.AddInt64(parent);
  ReadCandidates(query, menu);
  return menu;
}

}  // namespace

bool GetHallTask(TDbConnection& platform, std::string_view mobile, std::string& content,
                 std::string& hall_type) {
  const std::vector<std::string> words = SplitString(content, ' ');
  if (words.empty()) return false;
  const std::string word = GbkUpper(TrimControl(words[0]));
  try {
    const std::optional<THallPosition> at = ReadHallState(platform, mobile);
    if (!at) return false;
    const THallMenu menu =
        at->node == at->hall ? ReadTopMenu(platform, at->hall) : ReadNodeMenu(platform, *at);

    if (const TCodeCandidate* chosen = FindWholeCode(menu.candidates, word)) {
      hall_type = chosen->type;
      return true;
    }
    if (menu.cut) {
      if (const TCodeCandidate* chosen = FindCodeAtFront(menu.candidates, word)) {
        hall_type = chosen->type;
        content = SetOffCode(chosen->code, std::string_view(word).substr(chosen->code.size()), words);
        return true;
      }
    }
    if (menu.free_input) {
      content = menu.node_code + " " + content;
      hall_type = "2";
    } else {
      hall_type = "-2";
    }
  } catch (const DbError&) {
    // Inside a hall with nothing resolved.
  }
  return true;
}

}  // namespace spmorv
