/*
 * Looks up one platform parameter by bound item name, using the first row only.
 */
#include "common/db_mgr.h"

#include <exception>

#include "db/db_query.h"

namespace spmorv {

void TDBMgr::GetParamValue(TDbConnection& connection, std::string_view item,
                           std::string_view default_value, std::string& value) {
  TDbQuery query(connection);
  query.SetSql("select c_value from tsms_parameter where c_item = ?");
  query.AddString(std::string(item));
  // Kept outside the try so a failed statement is not mistaken for a missing row.
  query.Open();
  try {
    value = query.Eof() ? std::string(default_value) : query.AsString("c_value");
  } catch (const std::exception&) {
    value = std::string(default_value);
  }
}

}  // namespace spmorv
