#include "support/ascii_database.h"

#include <unistd.h>

#include <atomic>

#include "db/db_error.h"

namespace spmorv::test {
namespace {

std::atomic<int> g_counter{0};

}  // namespace

AsciiDatabase::AsciiDatabase(const PostgresServer& server, sim::StandIn which)
    : server_(server),
      name_("morv_a" + std::to_string(getpid()) + "_" + std::to_string(g_counter++)) {
  TDbConnection admin(server_.ConnectionString("postgres"));
  // PostgreSQL accepts an encoding different from the template's only when copying template0.
  admin.ExecDirect("create database " + name_ + " encoding 'SQL_ASCII' template template0");
  TDbConnection conn(ConnectionString());
  sim::InstallSchema(conn, which);
}

AsciiDatabase::~AsciiDatabase() {
  try {
    TDbConnection admin(server_.ConnectionString("postgres"));
    // The force option ends sessions still connected, which would otherwise make the drop fail.
    admin.ExecDirect("drop database if exists " + name_ + " with (force)");
  } catch (const DbError&) {
  }
}

}  // namespace spmorv::test
