/*
 * Turns a database into one string that can be compared with ==. Each row of a query becomes a
 * line, and the lines are sorted in memory, so the order in which an engine returns rows makes no
 * difference.
 */
#include "database_snapshot.h"

#include <algorithm>

#include "db/db_query.h"

namespace spmorv::test {
namespace {

std::vector<std::string> Rows(TDbConnection& conn, const std::string& sql) {
  TDbQuery q(conn);
  q.SetSql(sql);
  q.Open();
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next()) {
    std::string row;
    // A null prints as NULL to differ from an empty text: the fields 1, null and '' give
    // "1|NULL|".
    for (int i = 0; i < q.Rows().FieldCount(); ++i)
      row += (i ? "|" : "") + (q.Rows().IsNull(q.Rows().FieldNames()[static_cast<size_t>(i)])
                                   ? std::string("NULL")
                                   : q.AsString(i));
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

}  // namespace

std::string TableList(TDbConnection& conn) {
  conn.EnsureOpen();
  // Routines are listed with their bodies, so a replaced procedure shows as well as a dropped one.
  // Without coalesce, a null definition would make the whole line null.
  if (conn.Dialect().engine() == DbEngine::kPostgres)
    return Joined(Rows(conn,
                       "select table_schema || '.' || table_name from information_schema.tables"
                       " where table_schema not in ('pg_catalog', 'information_schema')"
                       " union all select routine_schema || '.' || routine_name || '()' || coalesce(routine_definition, '')"
                       " from information_schema.routines"
                       " where routine_schema not in ('pg_catalog', 'information_schema')"));
  return Joined(Rows(conn, "select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master"));
}

std::string TableRows(TDbConnection& conn, const std::string& table) {
  // A table name cannot be a bound parameter, so it is joined into the statement and must be a
  // valid identifier.
  return Joined(Rows(conn, "select * from " + table));
}

std::string Snapshot(TDbConnection& conn, const std::vector<std::string>& tables) {
  std::string out = TableList(conn);
  for (const auto& t : tables) out += "[" + t + "]\n" + TableRows(conn, t);
  return out;
}

}  // namespace spmorv::test
