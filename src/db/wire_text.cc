#include "db/wire_text.h"

#include "db/ascii.h"
#include "platform/copy_into.h"
#include "platform/text_encoding.h"

namespace spmorv {

namespace {

inline constexpr char kSqlStateBadText[] = "22021";

// UTF-8 to UTF-16 for the lenient path: a character outside the basic
// plane becomes its surrogate pair (which Utf16ToGbk counts as one
// character), a byte that starts no well-formed sequence becomes '?'.
std::u16string Utf8ToUtf16Lenient(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b0 = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t c = 0, min = 0;
    if (b0 < 0x80) {
      len = 1, c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, c = b0 & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    ok = ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!ok) {
      out.push_back(u'?');
      ++i;
      continue;
    }
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    i += len;
  }
  return out;
}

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
  if (Utf8ToGbkExact(text, &out)) return;
  Utf16ToGbkInto(Utf8ToUtf16Lenient(text), &out);
}

DbError ErrorInGbk(TWireText wire, const DbError& e) {
  if (wire == TWireText::kBytes || IsAscii(e.what())) return e;
  std::string text;
  WireToGbk(wire, e.what(), text);
  return DbError(text, e.sqlstate(), e.native_code());
}

}  // namespace spmorv
