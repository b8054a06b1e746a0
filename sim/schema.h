// The stand-in platform and gateway databases: their schema scripts
// (sim/schema/*.sql, compiled in) and how to install them.
#ifndef SPMORV_SIM_SCHEMA_H_
#define SPMORV_SIM_SCHEMA_H_

#include <string>
#include <string_view>
#include <vector>

#include "db/db_connection.h"

namespace spmorv::sim {

enum class StandIn { kPlatform, kGateway };
const char* StandInName(StandIn which);  // "platform", "gateway"

extern const char kPlatformPgSql[];
extern const char kPlatformSqliteSql[];
extern const char kGatewayPgSql[];
extern const char kGatewaySqliteSql[];

// The script for `which` on `engine`. Raises DbError for Oracle, which
// the stand-ins do not cover.
std::string_view SchemaScript(StandIn which, DbEngine engine);

// The statements of a script, without their final ';'. A statement ends at
// a ';' outside quotes, $$ bodies and comments; a CREATE TRIGGER ends only
// after its END.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Creates every object of `which` in the (empty) database of `conn`, in
// one go: on PostgreSQL inside one transaction, so a failure leaves
// nothing behind. Raises DbError naming the failing statement.
void InstallSchema(TDbConnection& conn, StandIn which);

}  // namespace spmorv::sim

#endif  // SPMORV_SIM_SCHEMA_H_
