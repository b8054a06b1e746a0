// A statement handle kept from run to run on one connection (internal to
// src/db).
//
// The handle is made on the first run, and anew in a new session (the old
// one went with the old session) or after a failed run (whatever failed:
// the session, the statement, the objects it names). A prepared run
// prepares the text once, and again only when the text changes; an
// unprepared run executes the text directly on the same handle.
#ifndef SPMORV_DB_KEPT_STATEMENT_H_
#define SPMORV_DB_KEPT_STATEMENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_connection.h"
#include "db/db_param.h"
#include "db/db_rows.h"

namespace spmorv {

namespace odbc {
class Statement;
}

class KeptStatement {
 public:
  explicit KeptStatement(TDbConnection& conn);
  ~KeptStatement();
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;

  // Runs `sql` with `params` (see odbc::Statement::Run). Raises DbError.
  int64_t Run(const std::string& sql, bool prepared, std::vector<TDbParam>& params,
              TDbRows* rows, bool count_changed);

 private:
  TDbConnection& conn_;
  std::unique_ptr<odbc::Statement> statement_;
  std::optional<std::string> prepared_sql_;  // what statement_ is prepared with
};

}  // namespace spmorv

#endif  // SPMORV_DB_KEPT_STATEMENT_H_
