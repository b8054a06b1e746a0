// ODBC connection strings: parsing into the connection dialog's fields,
// building them back, and hiding the password for display.
//
// A connection string is a list of key=value attributes separated by ';'.
// Keys compare without regard to case; a value may be enclosed in braces
// (then it may hold ';', and '}}' stands for '}'). Texts are GBK: the
// delimiters are ASCII below 0x40 and never occur inside a GBK character.
#ifndef SPMORV_CONFIG_ODBC_CONNECTION_FIELDS_H_
#define SPMORV_CONFIG_ODBC_CONNECTION_FIELDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

struct OdbcAttribute {
  std::string key;    // as written, blanks around it removed
  std::string value;  // braces removed, '}}' read as '}'
  bool operator==(const OdbcAttribute&) const = default;
};

std::vector<OdbcAttribute> ParseOdbcAttributes(std::string_view text);

// What the connection dialog edits. `others` keeps every attribute the
// dialog has no field for, in order, so nothing is lost on the way back.
struct OdbcConnectionFields {
  std::string data_source;  // DSN
  std::string driver;       // DRIVER
  std::string server;       // SERVER, SERVERNAME
  std::string database;     // DATABASE
  std::string user;         // UID, USERNAME, USER
  std::string password;     // PWD, PASSWORD
  std::vector<OdbcAttribute> others;
  bool operator==(const OdbcConnectionFields&) const = default;
};

OdbcConnectionFields ParseOdbcConnectionString(std::string_view text);

// DSN=... when a data source is named, else DRIVER={...}; then Server,
// Database, UID, PWD and the other attributes; empty fields are left out.
// Every attribute ends in ';'.
std::string BuildOdbcConnectionString(const OdbcConnectionFields& fields);

// What a hidden password shows.
inline constexpr std::string_view kMaskedPassword = "******";

// `text` with every non-empty password replaced by kMaskedPassword: the
// value of a PWD / PASSWORD attribute, and of a libpq `password` option
// inside a pqopt (D5) attribute ("pqopt={sslmode=require password=x}").
// Everything else is kept byte for byte. Every text that shows or logs a
// connection string goes through here.
std::string MaskPasswords(std::string_view text);

// The real text behind an edited masked one: every password value in
// `edited` that still reads kMaskedPassword takes the real value of the
// same attribute (same key, same place among the attributes with that key,
// and inside pqopt the same place among its passwords) in `real`.
// A password the operator typed over the mask is kept as typed.
std::string RestoreMaskedPasswords(std::string_view edited, std::string_view real);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_ODBC_CONNECTION_FIELDS_H_
