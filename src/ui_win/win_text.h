// Where the library's GBK texts meet the wide-character Win32 functions.
#ifndef SPMORV_UI_WIN_WIN_TEXT_H_
#define SPMORV_UI_WIN_WIN_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace spmorv {

inline std::wstring WideFromGbk(std::string_view gbk) {
  const std::u16string u = GbkToUtf16(gbk);
  return std::wstring(u.begin(), u.end());
}

inline std::string GbkFromWide(std::wstring_view wide) {
  return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}

// A caption written in the source as a UTF-8 literal.
inline std::wstring Caption(std::u8string_view utf8) { return WideFromGbk(Gbk(utf8)); }

// The text of a window, as GBK.
inline std::string WindowTextGbk(HWND window) {
  const int n = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, L'\0');
  const int got = ::GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return GbkFromWide(text);
}

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_WIN_TEXT_H_
