// The font of the library's dialogs: 宋体 at 9 points (12 pixels), with
// Song-style and other CJK faces found on Linux after it.
#ifndef SPMORV_UI_DIALOG_FONT_H_
#define SPMORV_UI_DIALOG_FONT_H_

#include <QFont>

namespace spmorv {

QFont DialogFont();

}  // namespace spmorv

#endif  // SPMORV_UI_DIALOG_FONT_H_
