// Lookups in the platform database on a connection handed in (TDBMgr).
// Each lookup makes its own query and releases it before returning.
#ifndef SPMORV_COMMON_DB_MGR_H_
#define SPMORV_COMMON_DB_MGR_H_

#include <string>
#include <string_view>

#include "db/db_connection.h"

namespace spmorv {

class TDBMgr {
 public:
  // The c_value of tsms_parameter for `item` into `value`: `default_value`
  // when there is no row (a null value reads as the empty text). An error
  // while running the query reaches the caller (DbError); an error while
  // reading its result yields the default.
  static void GetParamValue(TDbConnection& connection, std::string_view item,
                            std::string_view default_value, std::string& value);
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_DB_MGR_H_
