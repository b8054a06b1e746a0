// The one error type of the database layer.
//
// It carries the driver's message, the SQLSTATE and the native error code.
// what() reads "<message> (SQLSTATE <state>, native <code>)", so code that
// only sees the text (the lost-connection rule) still finds the SQLSTATE.
// No error of this layer ever holds a connection string or a password.
#ifndef SPMORV_DB_DB_ERROR_H_
#define SPMORV_DB_DB_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

namespace spmorv {

// SQLSTATEs the layer raises itself.
inline constexpr char kSqlStateGeneral[] = "HY000";
inline constexpr char kSqlStateNoProcedure[] = "42883";
inline constexpr char kSqlStateBadParameter[] = "07009";
inline constexpr char kSqlStateNoField[] = "42703";
inline constexpr char kSqlStateConversion[] = "22018";

class DbError : public std::runtime_error {
 public:
  // `text` is the full message (all diagnostic records); `sqlstate` and
  // `native_code` those of the first error record.
  DbError(const std::string& text, std::string sqlstate, int32_t native_code);
  // An error of the layer itself: the text gets the usual suffix.
  explicit DbError(const std::string& message, const char* sqlstate = kSqlStateGeneral);

  const std::string& sqlstate() const { return sqlstate_; }
  int32_t native_code() const { return native_code_; }

  // "<message> (SQLSTATE <state>, native <code>)"
  static std::string Compose(const std::string& message, const std::string& sqlstate,
                             int32_t native_code);

 private:
  std::string sqlstate_;
  int32_t native_code_;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_ERROR_H_
