// Discards typed characters that an edit's key filter refuses. Only
// characters that would be inserted are judged; keys such as Tab, the
// arrows or Ctrl+V pass, and pasted text is not filtered.
#ifndef SPMORV_UI_KEY_FILTER_H_
#define SPMORV_UI_KEY_FILTER_H_

#include <QObject>

namespace spmorv {

class TypedCharacterFilter : public QObject {
 public:
  using Accepts = bool (*)(char32_t typed);

  TypedCharacterFilter(Accepts accepts, QObject* parent) : QObject(parent), accepts_(accepts) {}

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Accepts accepts_;
};

}  // namespace spmorv

#endif  // SPMORV_UI_KEY_FILTER_H_
