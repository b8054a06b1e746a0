// Fills the stand-in databases from a parsed seed file.
#ifndef SPMORV_SIM_SEEDER_H_
#define SPMORV_SIM_SEEDER_H_

#include "db/db_connection.h"
#include "schema.h"
#include "seed_file.h"

namespace spmorv::sim {

// The database that holds `table`, when a seed may fill it.
bool SeedTarget(const std::string& table, StandIn* which);

// Inserts every row of `seed` (column names and values as bound
// parameters), each table of a database in one transaction. A row of
// tsms_parameter or tsms_packageinfo replaces the row of the same key.
// Returns the number of rows inserted. Raises SeedError for a table no
// seed may fill and DbError (naming the table and the seed line) when the
// database refuses a row.
int LoadSeed(const SeedFile& seed, TDbConnection& platform, TDbConnection& gateway);

}  // namespace spmorv::sim

#endif  // SPMORV_SIM_SEEDER_H_
