// A stand-in database in SQL_ASCII on a PostgreSQL server: one that keeps
// the bytes it is given, as some gateways are set up. Removed at the end.
#ifndef SPMORV_TESTS_SUPPORT_ASCII_DATABASE_H_
#define SPMORV_TESTS_SUPPORT_ASCII_DATABASE_H_

#include <string>

#include "schema.h"
#include "support/test_databases.h"

namespace spmorv::test {

class AsciiDatabase {
 public:
  // Creates the database with the stand-in schema of `which`; raises
  // DbError when the server refuses.
  AsciiDatabase(const PostgresServer& server, sim::StandIn which);
  ~AsciiDatabase();
  AsciiDatabase(const AsciiDatabase&) = delete;
  AsciiDatabase& operator=(const AsciiDatabase&) = delete;

  std::string ConnectionString() const { return server_.ConnectionString(name_); }

 private:
  PostgresServer server_;
  std::string name_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_ASCII_DATABASE_H_
