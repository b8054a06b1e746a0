// Reading keys of an ODBC connection string ("KEY=value;KEY={va;lue};").
#ifndef SPMORV_DB_CONNECTION_STRING_H_
#define SPMORV_DB_CONNECTION_STRING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

// The value of `key` (ignoring case), or nothing. A value in braces may
// hold ';' and "}}" for '}'.
std::optional<std::string> ConnectionStringValue(std::string_view connection_string,
                                                 std::string_view key);

// One "KEY=value;" of a connection string: its key and value as read, and
// where it stands ([begin, end), with its ';' when it has one).
struct ConnectionStringAttribute {
  std::string key;
  std::string value;
  size_t begin = 0;
  size_t end = 0;
};
std::vector<ConnectionStringAttribute> ConnectionStringAttributes(
    std::string_view connection_string);

// "key=value;", the value in braces (with '}' doubled) when it holds a
// character that would end or open it otherwise.
std::string ConnectionStringAttributeText(std::string_view key, std::string_view value);

// The password (PWD= or Password=), or empty.
std::string PasswordOf(std::string_view connection_string);

}  // namespace spmorv

#endif  // SPMORV_DB_CONNECTION_STRING_H_
