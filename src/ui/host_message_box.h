// Message boxes of exports that have no dialog of their own: owned by the
// host's main window, shown from the host's calling thread.
#ifndef SPMORV_UI_HOST_MESSAGE_BOX_H_
#define SPMORV_UI_HOST_MESSAGE_BOX_H_

#include <cstdint>
#include <string>

#include "config/version_check.h"

namespace spmorv {

class QtHostMessageBox : public OkMessageBox {
 public:
  // `owner_window` is a native window id, 0 for none; it owns the box
  // where the platform supports foreign windows.
  explicit QtHostMessageBox(intptr_t owner_window) : owner_window_(owner_window) {}

  // Without a Qt application in the process one is made for the box and
  // destroyed right after. No box is attempted where none can be shown: no
  // display, a Qt application without widgets, or another thread than the
  // application's.
  void Show(const std::string& caption, const std::string& text) override;

 private:
  void ShowModal(const std::string& caption, const std::string& text);

  intptr_t owner_window_;
};

}  // namespace spmorv

#endif  // SPMORV_UI_HOST_MESSAGE_BOX_H_
