// The few things database engines spell differently.
//
// A connection learns its dialect from the driver's SQL_DBMS_NAME when it
// opens. Under the Oracle dialect every statement is spelled exactly as the
// platform's Oracle databases expect it; an engine the layer does not know
// is treated the same way. PostgreSQL and SQLite are the engines of the
// stand-in databases.
#ifndef SPMORV_DB_DIALECT_H_
#define SPMORV_DB_DIALECT_H_

#include <string>
#include <string_view>

namespace spmorv {

enum class DbEngine { kOracle, kPostgres, kSqlite };

class TDbDialect {
 public:
  TDbDialect() = default;  // Oracle
  explicit TDbDialect(DbEngine engine) : engine_(engine) {}

  // "PostgreSQL" and "SQLite" (any case) select those engines; any other
  // name, "Oracle" included, the Oracle dialect.
  static TDbDialect FromDbmsName(std::string_view dbms_name);

  DbEngine engine() const { return engine_; }
  const char* name() const;

  // A statement that draws the next value of `sequence`, as one row with
  // one column (named `alias` when that is not empty). Oracle:
  // "select <sequence>.nextval[ as <alias>] from dual".
  std::string NextValueSql(std::string_view sequence, std::string_view alias = {}) const;

  // `select_sql` restricted to its first `max_rows` rows, in its own order.
  // Oracle: "select * from (<select_sql>) where rownum <= <max_rows>".
  std::string LimitRowsSql(std::string_view select_sql, int max_rows) const;

  // An expression for the database's current local date and time.
  // Oracle: "sysdate".
  std::string CurrentTimeSql() const;

  // An expression turning `text_sql` (a "yyyy-mm-dd hh24:mi:ss" text, for
  // instance a parameter marker) into a date and time. Oracle:
  // "to_date(<text_sql>,'yyyy-mm-dd hh24:mi:ss')".
  std::string DateTimeFromTextSql(std::string_view text_sql) const;

  // The ODBC call of a stored procedure with `parameter_count` markers:
  // "{call <procedure>(?,...)}". SQLite has no stored procedures; there the
  // layer runs the procedure's rows of the procedure table instead.
  std::string CallSql(std::string_view procedure, int parameter_count) const;
  bool RunsProceduresFromTable() const { return engine_ == DbEngine::kSqlite; }

 private:
  DbEngine engine_ = DbEngine::kOracle;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DIALECT_H_
