/*
 * Writes parsed seed tables to the database each belongs to. A fixed map decides which tables may
 * be filled, on which side, and whether a row first removes an older one with the same key. Names
 * are all checked before the first write; then each table is loaded in a transaction of its own. A
 * failing table is rolled back, while those loaded before it stay.
 */
#include "seeder.h"

#include <map>

#include "db/db_error.h"
#include "db/db_query.h"

namespace spmorv::sim {

namespace {

struct Target {
  StandIn database;
  const char* replace_key;  // a row replaces the one with the same value here, or null
};

// A new table needs an entry here before a seed may fill it. The names are in lower case because
// the parser accepts no others.
const std::map<std::string, Target>& Targets() {
  static const std::map<std::string, Target> targets = {
      {"tsms_parameter", {StandIn::kPlatform, "c_item"}},
      {"tsms_packageinfo", {StandIn::kPlatform, "c_package"}},
      {"tsms_sendwait", {StandIn::kPlatform, nullptr}},
      {"tsms_task", {StandIn::kPlatform, nullptr}},
      {"tsms_dummycode", {StandIn::kPlatform, nullptr}},
      {"taccoinfo", {StandIn::kPlatform, nullptr}},
      {"tsms_hallnode", {StandIn::kPlatform, nullptr}},
      {"tsms_hall_actionstate", {StandIn::kPlatform, nullptr}},
      {"tl_imt_sms_content", {StandIn::kGateway, nullptr}},
      {"tl_imt_sendlist", {StandIn::kGateway, nullptr}},
      {"tlv_deliver_kestrovan", {StandIn::kGateway, nullptr}},
  };
  return targets;
}

// An empty cell stays an empty string parameter; only a missing value becomes a null.
TDbParam ValueParam(const std::optional<std::string>& value) {
  return value ? TDbParam::String(*value) : TDbParam::Null();
}

void LoadTable(const SeedTable& table, const Target& target, TDbConnection& conn) {
  // Names were checked to be plain identifiers when the file was read, and
  // the table is one of the fixed list: only values are outside input.
  std::string columns, markers;
  // Stays -1 when the table has no replace key or the seed leaves that column out; rows are then
  // only inserted.
  int key_index = -1;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    columns += (i ? ", " : "") + table.columns[i];
    // Three columns give "?, ?, ?", one marker per name in the same order.
    markers += i ? ", ?" : "?";
    if (target.replace_key != nullptr && table.columns[i] == target.replace_key) {
      key_index = static_cast<int>(i);
    }
  }
  TDbQuery insert(conn);
  insert.SetSql("insert into " + table.name + " (" + columns + ") values (" + markers + ")");
  insert.SetPrepared(true);
  TDbQuery remove(conn);
  if (key_index >= 0) {
    remove.SetSql("delete from " + table.name + " where " + target.replace_key + " = ?");
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    try {
      // Deleting first lets a seed be loaded again without doubling these rows. Within one seed
      // the later of two rows with the same key wins. A null key equals nothing in SQL, so it
      // deletes nothing.
      if (key_index >= 0) {
        remove.ClearParams();
        remove.AddParam(ValueParam(row[static_cast<size_t>(key_index)]));
        remove.ExecSql();
      }
      insert.ClearParams();
      for (const auto& value : row) insert.AddParam(ValueParam(value));
      insert.ExecSql();
    } catch (const DbError& e) {
      // Rows count from 1 below the column line, while the line number is that of the section
      // header.
      throw DbError("seed table " + table.name + " (line " + std::to_string(table.line) +
                        "), row " + std::to_string(r + 1) + ": " + e.what(),
                    e.sqlstate(), e.native_code());
    }
  }
}

}  // namespace

// With a null pointer it only tells whether the table is allowed.
bool SeedTarget(const std::string& table, StandIn* which) {
  auto it = Targets().find(table);
  if (it == Targets().end()) return false;
  if (which != nullptr) *which = it->second.database;
  return true;
}

int LoadSeed(const SeedFile& seed, TDbConnection& platform, TDbConnection& gateway) {
  // A wrong name in the last section is thus found while both databases are still unchanged.
  for (const SeedTable& table : seed.tables) {
    if (!SeedTarget(table.name, nullptr)) {
      throw SeedError("seed file line " + std::to_string(table.line) + ": no seed may fill [" +
                      table.name + "]");
    }
  }
  int inserted = 0;
  for (const SeedTable& table : seed.tables) {
    // The check above makes sure that the name is found.
    const Target& target = Targets().at(table.name);
    TDbConnection& conn = target.database == StandIn::kPlatform ? platform : gateway;
    conn.ExecDirect("begin");
    try {
      LoadTable(table, target, conn);
      conn.ExecDirect("commit");
    } catch (...) {
      // An error from the rollback must not hide the one being passed on.
      try {
        conn.ExecDirect("rollback");
      } catch (const DbError&) {
      }
      throw;
    }
    // Added only after the commit; a row that replaced another counts once.
    inserted += static_cast<int>(table.rows.size());
  }
  return inserted;
}

}  // namespace spmorv::sim
