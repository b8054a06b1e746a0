// Telling a lost database connection from every other database error.
#ifndef SPMORV_COMMON_DB_ERROR_TYPE_H_
#define SPMORV_COMMON_DB_ERROR_TYPE_H_

#include <string_view>
#include <vector>

namespace spmorv {

class TDBErrorType {
 public:
  // True when the upper-case copy of `message` (ASCII letters raised, GBK
  // bytes unchanged) contains one of the markers, tried in order.
  static bool IsConnectionLost(std::string_view message);

  // The markers, in the order they are tried: the Oracle, provider and
  // MySQL texts first, then those of the engines of this system
  // (PostgreSQL, and the SQLSTATEs of lost sessions and of timeouts as the
  // database layer writes them into every message).
  static const std::vector<std::string_view>& Markers();
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_DB_ERROR_TYPE_H_
