/*
 * Returns a font whose families Qt tries in order, sized in pixels so that the screen's DPI
 * setting does not change it.
 */
#include "ui/dialog_font.h"

#include <QStringList>

#include "ui/qt_text.h"

namespace spmorv {

QFont DialogFont() {
  QFont font;
  font.setFamilies({Caption(u8"宋体"), "SimSun", "NSimSun", "AR PL UMing CN", "AR PL SungtiL GB",
                    "Noto Serif CJK SC", "Source Han Serif SC", "WenQuanYi Micro Hei",
                    "WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
  font.setPixelSize(12);
  return font;
}

}  // namespace spmorv
