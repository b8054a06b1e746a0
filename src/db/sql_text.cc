/*
 * Renders a statement with its values written in, in one pass that tracks open quotes so that only
 * a ? outside them takes the next parameter.
 */
#include "db/sql_text.h"

namespace spmorv {

std::string DoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string QuotedLiteral(std::string_view text) { return "'" + DoubleQuotes(text) + "'"; }

std::string RenderSqlText(std::string_view sql, const std::vector<TDbParam>& params) {
  std::string out;
  out.reserve(sql.size() + 16 * params.size());
  size_t next_param = 0;
  char quote = 0;  // the open quote character, or 0
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: same result
      out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    // With the single parameter 7, "a = ? and b = '?' and c = ?" becomes "a = 7 and b = '?' and c
    // = ?": the quoted mark is text, and the last has no parameter left.
    if (c == '?' && next_param < params.size()) {
      const TDbParam& p = params[next_param++];
      if (p.is_null) {
        out += "null";
      } else if (p.type == TDbType::kString) {
        out += QuotedLiteral(p.text);
      } else {
        out += std::to_string(p.number);
      }
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace spmorv
