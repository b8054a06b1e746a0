// Text between the layer's GBK and a session's client encoding (internal
// to src/db).
//
// A PostgreSQL session speaks UTF-8, and the layer converts with the
// system's own GBK, so every character GBK has reaches the server and
// comes back unchanged, whatever the server's own conversion tables lack.
// A database in SQL_ASCII keeps bytes as they come: its sessions speak
// SQL_ASCII and the bytes pass as they are, as on SQLite. ASCII text is
// the same in every encoding and is never converted.
#ifndef SPMORV_DB_WIRE_TEXT_H_
#define SPMORV_DB_WIRE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "db/db_error.h"

namespace spmorv {

enum class TWireText {
  kBytes,  // bytes as they are
  kUtf8,   // GBK converted to and from UTF-8
};

// What the server said about a PostgreSQL session: the database's
// encoding gives the wire.
TWireText WireTextForServerEncoding(std::string_view server_encoding);

// The wire's form of `gbk` in `wire_text`: `gbk` itself when it needs no
// change (bytes, or ASCII), else its conversion, held in `scratch`. False
// when `gbk` holds bytes that are no GBK character (a lone lead byte);
// `bad_offset` is then where they begin.
bool GbkToWire(TWireText wire, std::string_view gbk, std::string& scratch,
               std::string_view& wire_text, size_t& bad_offset);

// The error for such a text (SQLSTATE 22021, a data error of that value):
// it names `what` ("parameter 3 (p_content)") and the offset, never the
// value, which may be a password.
DbError NotGbkError(std::string_view what, size_t bad_offset);

// `text` from the wire, in GBK, into `out`. Never fails: a character GBK
// lacks (an emoji stored by another client) becomes '?', one for each
// character, so one odd value never fails a whole fetch.
void WireToGbk(TWireText wire, std::string_view text, std::string& out);

// The error `e` with its text in GBK (a server's messages quote values in
// the session's encoding).
DbError ErrorInGbk(TWireText wire, const DbError& e);

}  // namespace spmorv

#endif  // SPMORV_DB_WIRE_TEXT_H_
