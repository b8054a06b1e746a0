// The form in which an uplink password is recorded in the message content.
#ifndef SPMORV_RECEIVE_PASSWORD_MODE_H_
#define SPMORV_RECEIVE_PASSWORD_MODE_H_

#include <string>
#include <string_view>

#include "common/encrypt.h"
#include "db/db_connection.h"

namespace spmorv {

// One '*' per byte of `password` when the platform parameter
// UpEncodePwdMode (blanks removed) is "1"; otherwise, also when the
// parameter is missing or cannot be read, the 40-character encoding with
// `tables`. Reads the parameter anew on every call.
std::string EncodeUpPassword(TDbConnection& platform, std::string_view password,
                             const PasswordTables& tables);

// The same with the tables of this process (PasswordTables::Configured()).
std::string EncodeUpPassword(TDbConnection& platform, std::string_view password);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_PASSWORD_MODE_H_
