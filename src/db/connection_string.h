// Reading keys of an ODBC connection string ("KEY=value;KEY={va;lue};").
#ifndef SPMORV_DB_CONNECTION_STRING_H_
#define SPMORV_DB_CONNECTION_STRING_H_

#include <optional>
#include <string>
#include <string_view>

namespace spmorv {

// The value of `key` (ignoring case), or nothing. A value in braces may
// hold ';' and "}}" for '}'.
std::optional<std::string> ConnectionStringValue(std::string_view connection_string,
                                                 std::string_view key);

// The password (PWD= or Password=), or empty.
std::string PasswordOf(std::string_view connection_string);

}  // namespace spmorv

#endif  // SPMORV_DB_CONNECTION_STRING_H_
