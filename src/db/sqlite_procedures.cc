#include "db/sqlite_procedures.h"

#include "db/ascii.h"
#include "db/db_error.h"
#include "db/odbc_statement.h"

namespace spmorv {

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

std::vector<std::string> StepsOf(TDbConnection& conn, std::string_view name) {
  std::string sql = std::string("select sql_text from ") + kProcedureTable +
                    " where proc_name = ? order by step";
  std::vector<TDbParam> params{TDbParam::String(AsciiLowerCopy(name))};
  TDbRows rows;
  odbc::Statement statement(conn);
  statement.Run(&sql, params, &rows);
  std::vector<std::string> steps;
  for (; !rows.Eof(); rows.Next()) steps.push_back(rows.AsString(0));
  if (steps.empty()) {
    throw DbError("procedure " + std::string(name) + " does not exist", kSqlStateNoProcedure);
  }
  return steps;
}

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
    input.direction = TDbDirection::kInput;
    bound.push_back(std::move(input));
  }
  return bound;
}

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
    i = end - 1;
  }
  return out;
}

void RunTableProcedure(TDbConnection& conn, std::string_view name, std::vector<TDbParam>& params,
                       TDbRows& result) {
  result.Clear();
  std::vector<std::string> steps = StepsOf(conn, name);
  conn.ExecDirect("begin immediate");
  try {
    for (size_t i = 0; i < steps.size(); ++i) {
      NamedMarkers markers = TranslateNamedMarkers(steps[i]);
      std::vector<TDbParam> bound = BindingsFor(name, i + 1, markers.names, params);
      bool last = i + 1 == steps.size();
      TDbRows scratch;
      odbc::Statement statement(conn);
      statement.Run(&markers.sql, bound, last ? &result : &scratch);
    }
    conn.ExecDirect("commit");
  } catch (...) {
    result.Clear();
    try {
      conn.ExecDirect("rollback");
    } catch (const DbError&) {
      // The connection is gone; the transaction went with it.
    }
    throw;
  }
  TakeOutputs(result, params);
}

}  // namespace spmorv
