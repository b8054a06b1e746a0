/*
 * Builds the pieces of SQL that differ between Oracle, PostgreSQL and SQLite. The methods only
 * return text and run nothing. Where the engine matters they switch on it, and the Oracle case
 * breaks out to the return after the switch, which makes that spelling the fallback. Arguments go
 * into the text unchanged, without quoting.
 */
#include "db/dialect.h"

#include "db/ascii.h"

namespace spmorv {

namespace {

// The leading space belongs to the result, so callers append it directly.
std::string AsAlias(std::string_view alias) {
  return alias.empty() ? std::string() : " as " + std::string(alias);
}

}  // namespace

TDbDialect TDbDialect::FromDbmsName(std::string_view dbms_name) {
  if (EqualsIgnoringCase(dbms_name, "PostgreSQL")) return TDbDialect(DbEngine::kPostgres);
  if (EqualsIgnoringCase(dbms_name, "SQLite")) return TDbDialect(DbEngine::kSqlite);
  return TDbDialect(DbEngine::kOracle);
}

const char* TDbDialect::name() const {
  switch (engine_) {
    case DbEngine::kPostgres: return "PostgreSQL";
    case DbEngine::kSqlite: return "SQLite";
    case DbEngine::kOracle: break;
  }
  return "Oracle";
}

std::string TDbDialect::NextValueSql(std::string_view sequence, std::string_view alias) const {
  std::string seq(sequence);
  switch (engine_) {
    case DbEngine::kPostgres:
      // PostgreSQL has no dual of its own, so the database has to provide a relation of that name.
      // The default alias gives the column the name Oracle reports for a sequence's nextval.
      return "select nextval('" + seq + "')" + AsAlias(alias.empty() ? "nextval" : alias) +
             " from dual";
    // The value returned is the one after the increment: a stored 41 becomes 42 and yields 42.
    case DbEngine::kSqlite:
      // A sequence is a one-row table; an UPDATE ... RETURNING only yields
      // its row through the driver when it follows a WITH clause.
      return "with morv_next as (select 1) update " + seq +
             " set last_value = last_value + 1 returning last_value" +
             AsAlias(alias.empty() ? "nextval" : alias);
    case DbEngine::kOracle: break;
  }
  return "select " + seq + ".nextval" + AsAlias(alias) + " from dual";
}

std::string TDbDialect::LimitRowsSql(std::string_view select_sql, int max_rows) const {
  std::string inner(select_sql);
  std::string n = std::to_string(max_rows);
  switch (engine_) {
    // PostgreSQL has long required an alias on a subquery in FROM, hence morv_rows.
    case DbEngine::kPostgres: return "select * from (" + inner + ") morv_rows limit " + n;
    case DbEngine::kSqlite: return "select * from (" + inner + ") limit " + n;
    case DbEngine::kOracle: break;
  }
  // Oracle numbers rows before it sorts them, so the select is wrapped: its own ORDER BY is
  // applied first and the cut comes after.
  return "select * from (" + inner + ") where rownum <= " + n;
}

std::string TDbDialect::CurrentTimeSql() const {
  switch (engine_) {
    case DbEngine::kPostgres: return "localtimestamp";
    // SQLite's 'now' is in UTC; the 'localtime' modifier converts it.
    case DbEngine::kSqlite: return "datetime('now','localtime')";
    case DbEngine::kOracle: break;
  }
  return "sysdate";
}

std::string TDbDialect::DateTimeFromTextSql(std::string_view text_sql) const {
  std::string text(text_sql);
  switch (engine_) {
    case DbEngine::kPostgres: return "cast(" + text + " as timestamp)";
    // For text it cannot read, SQLite's datetime gives null rather than an error.
    case DbEngine::kSqlite: return "datetime(" + text + ")";
    case DbEngine::kOracle: break;
  }
  return "to_date(" + text + ",'yyyy-mm-dd hh24:mi:ss')";
}

// Two parameters for p give "{call p(?,?)}"; none gives "{call p}" without parentheses.
std::string TDbDialect::CallSql(std::string_view procedure, int parameter_count) const {
  std::string sql = "{call " + std::string(procedure);
  if (parameter_count > 0) {
    sql += "(";
    for (int i = 0; i < parameter_count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
  }
  return sql + "}";
}

}  // namespace spmorv
