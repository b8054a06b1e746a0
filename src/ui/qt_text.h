// Where the library's GBK texts meet Qt's UTF-16 strings.
#ifndef SPMORV_UI_QT_TEXT_H_
#define SPMORV_UI_QT_TEXT_H_

#include <QString>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace spmorv {

inline QString FromGbk(std::string_view gbk) { return QString::fromStdU16String(GbkToUtf16(gbk)); }

inline std::string ToGbk(const QString& text) { return Utf16ToGbk(text.toStdU16String()); }

// A caption written in the source as a UTF-8 literal.
inline QString Caption(std::u8string_view utf8) {
  return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                           static_cast<qsizetype>(utf8.size()));
}

}  // namespace spmorv

#endif  // SPMORV_UI_QT_TEXT_H_
