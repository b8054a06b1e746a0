/*
 * Converts outgoing text from GBK to the session's encoding and incoming text back, passing bytes
 * and pure ASCII through unchanged. Outgoing conversion is strict and stops at the offending
 * offset, while incoming conversion is at worst lossy. Error messages take the incoming path.
 */
#include "db/wire_text.h"

#include "db/ascii.h"
#include "platform/copy_into.h"
#include "platform/text_encoding.h"

namespace spmorv {

namespace {

inline constexpr char kSqlStateBadText[] = "22021";

}  // namespace

TWireText WireTextForServerEncoding(std::string_view server_encoding) {
  return EqualsIgnoringCase(server_encoding, "SQL_ASCII") ? TWireText::kBytes : TWireText::kUtf8;
}

bool GbkToWire(TWireText wire, std::string_view gbk, std::string& scratch,
               std::string_view& wire_text, size_t& bad_offset) {
  if (wire == TWireText::kBytes || IsAscii(gbk)) {
    wire_text = gbk;
    return true;
  }
  if (!GbkToUtf8Exact(gbk, &scratch, &bad_offset)) return false;
  // The view points into scratch, so it holds only until the caller changes or destroys that
  // string.
  wire_text = scratch;
  return true;
}

DbError NotGbkError(std::string_view what, size_t bad_offset) {
  return DbError(std::string(what) + " is no GBK text: the bytes from offset " +
                     std::to_string(bad_offset) + " are no character",
                 kSqlStateBadText);
}

void WireToGbk(TWireText wire, std::string_view text, std::string& out) {
  if (wire == TWireText::kBytes || IsAscii(text)) {
    CopyInto(out, text);
    return;
  }
  // The exact conversion is tried first; the lossy one runs only for text it refuses.
  if (Utf8ToGbkExact(text, &out)) return;
  out = Utf8ToGbk(text);  // one '?' for each character GBK lacks
}

DbError ErrorInGbk(TWireText wire, const DbError& e) {
  if (wire == TWireText::kBytes || IsAscii(e.what())) return e;
  std::string text;
  WireToGbk(wire, e.what(), text);
  return DbError(text, e.sqlstate(), e.native_code());
}

}  // namespace spmorv
