/*
 * Sees each key press before the watched edit does and returns true, which swallows it, when
 * accepts_ refuses the character; shortcuts and keys without printable text go through.
 */
#include "ui/key_filter.h"

#include <QKeyEvent>

namespace spmorv {

bool TypedCharacterFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QList<uint> typed = key->text().toUcs4();
  if (typed.isEmpty()) return false;
  const char32_t c = typed.front();
  if (c < 0x20 || c == 0x7F) return false;  // a key, not a typed character
  return !accepts_(c);
}

}  // namespace spmorv
