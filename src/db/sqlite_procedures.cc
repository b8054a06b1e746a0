/*
 * Runs a procedure stored as table rows, one SQL statement for each step, inside a single
 * transaction. The step texts are read first; each is then translated to positional markers, given
 * the call's values by name and run on a statement kept for its position. Output parameters are
 * filled from the last step's rows after the commit.
 */
#include "db/sqlite_procedures.h"

#include <memory>
#include <utility>

#include "db/ascii.h"
#include "db/db_error.h"

namespace spmorv {

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> StepsOf(std::string_view name, TableProcedureStatements& kept,
                                 bool prepared) {
  const std::string sql = std::string("select sql_text from ") + kProcedureTable +
                          " where proc_name = ? order by step";
  std::vector<TDbParam> params{TDbParam::String(AsciiLowerCopy(name))};
  TDbRows rows;
  kept.lookup.Run(sql, prepared, params, &rows, false);
  std::vector<std::string> steps;
  for (; !rows.Eof(); rows.Next()) steps.push_back(rows.AsString(0));
  if (steps.empty()) {
    throw DbError("procedure " + std::string(name) + " does not exist", kSqlStateNoProcedure);
  }
  return steps;
}

void RunControl(TableProcedureStatements& kept, const std::string& sql) {
  std::vector<TDbParam> none;
  kept.control.Run(sql, false, none, nullptr, false);
}

// Returns one value for each marker, in marker order, so a name used twice is bound twice. If
// several parameters share a name, the last one is taken.
std::vector<TDbParam> BindingsFor(std::string_view procedure, size_t step,
                                  const std::vector<std::string>& names,
                                  const std::vector<TDbParam>& params) {
  std::vector<TDbParam> bound;
  for (const std::string& name : names) {
    const TDbParam* found = nullptr;
    for (const TDbParam& p : params) {
      if (EqualsIgnoringCase(p.name, name)) found = &p;
    }
    if (found == nullptr) {
      throw DbError("procedure " + std::string(procedure) + " step " + std::to_string(step) +
                        ": the call has no parameter :" + name,
                    kSqlStateBadParameter);
    }
    TDbParam input = *found;
    // A step only reads parameters; outputs come from the result's columns in TakeOutputs.
    input.direction = TDbDirection::kInput;
    bound.push_back(std::move(input));
  }
  return bound;
}

// Without a row, or without a column of its name, an output parameter keeps what it had.
void TakeOutputs(const TDbRows& result, std::vector<TDbParam>& params) {
  if (result.Eof()) return;
  for (TDbParam& p : params) {
    if (!p.IsOutput()) continue;
    int index = result.FindField(p.name);
    if (index < 0) continue;
    std::string value = result.AsString(index);
    p.is_null = false;
    if (p.type == TDbType::kString) {
      p.text = value;
    } else {
      p.number = p.type == TDbType::kInt32 ? result.AsInt32(index) : result.AsInt64(index);
    }
  }
}

}  // namespace

// Turns "id = :p_id and t = '12:30'" into "id = ? and t = '12:30'" with the name p_id. A colon
// before a digit, or right after another colon as in a::b, is copied unchanged.
NamedMarkers TranslateNamedMarkers(std::string_view sql) {
  NamedMarkers out;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      out.sql += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out.sql += c;
      continue;
    }
    bool marker = c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1]) &&
                  (i == 0 || sql[i - 1] != ':');
    if (!marker) {
      out.sql += c;
      continue;
    }
    size_t end = i + 1;
    while (end < sql.size() && IsNameChar(sql[end])) ++end;
    out.names.emplace_back(sql.substr(i + 1, end - i - 1));
    out.sql += '?';
    // The loop's own increment then lands on the first character after the name.
    i = end - 1;
  }
  return out;
}

TableProcedureStatements::TableProcedureStatements(TDbConnection& conn)
    : lookup(conn), control(conn) {}

TableProcedureStatements::~TableProcedureStatements() = default;

namespace {

// Statements are kept by position, and the markers are translated again only when the text at that
// position changed.
void RunStep(TDbConnection& conn, TableProcedureStatements& kept, bool prepared,
             std::string_view procedure, size_t index, const std::string& text,
             std::vector<TDbParam>& params, TDbRows* rows) {
  if (kept.steps.size() <= index) kept.steps.resize(index + 1);
  TableProcedureStatements::Step& step = kept.steps[index];
  if (step.statement == nullptr || step.text != text) {
    if (step.statement == nullptr) step.statement = std::make_unique<KeptStatement>(conn);
    step.markers = TranslateNamedMarkers(text);
    step.text = text;
  }
  std::vector<TDbParam> bound = BindingsFor(procedure, index + 1, step.markers.names, params);
  step.statement->Run(step.markers.sql, prepared, bound, rows, false);
}

}  // namespace

void RunTableProcedure(TDbConnection& conn, std::string_view name, std::vector<TDbParam>& params,
                       TDbRows& result, TableProcedureStatements& kept, bool prepared) {
  result.Clear();
  // An unknown procedure throws here, before there is a transaction to roll back.
  std::vector<std::string> steps = StepsOf(name, kept, prepared);
  // Takes SQLite's write lock at the start, so no step has to upgrade from a read lock halfway
  // through.
  RunControl(kept, "begin immediate");
  try {
    for (size_t i = 0; i < steps.size(); ++i) {
      bool last = i + 1 == steps.size();
      TDbRows scratch;
      RunStep(conn, kept, prepared, name, i, steps[i], params, last ? &result : &scratch);
    }
    RunControl(kept, "commit");
  } catch (...) {
    result.Clear();
    try {
      // An error from the rollback itself is swallowed so that the caller gets the one that
      // stopped the procedure.
      conn.ExecDirect("rollback");
    } catch (const DbError&) {
      // The connection is gone; the transaction went with it.
    }
    throw;
  }
  // Placed after the commit, so a failed step or commit leaves the caller's parameters unchanged.
  TakeOutputs(result, params);
}

}  // namespace spmorv
