// Statements as text, for the log.
//
// Statements run with bound parameters. Where a failed statement is written
// to the log, it is shown as the same statement with every marker replaced
// by its value: a text between single quotes with each quote doubled, a
// number in decimal, null as the word null.
#ifndef SPMORV_DB_SQL_TEXT_H_
#define SPMORV_DB_SQL_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "db/db_param.h"

namespace spmorv {

// 'it''s ok' for it's ok.
std::string QuotedLiteral(std::string_view text);

// `text` with every single quote doubled (no surrounding quotes).
std::string DoubleQuotes(std::string_view text);

// `sql` with its i-th '?' marker (outside quoted literals and quoted names)
// replaced by the literal form of params[i]. Markers without a parameter
// stay as they are.
std::string RenderSqlText(std::string_view sql, const std::vector<TDbParam>& params);

}  // namespace spmorv

#endif  // SPMORV_DB_SQL_TEXT_H_
