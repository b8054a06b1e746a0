// Message boxes of exports that have no dialog of their own, owned by the
// host's main window.
#ifndef SPMORV_UI_WIN_HOST_MESSAGE_BOX_WIN_H_
#define SPMORV_UI_WIN_HOST_MESSAGE_BOX_WIN_H_

#include <cstdint>
#include <string>

#include "config/version_check.h"

namespace spmorv {

class WinHostMessageBox : public OkMessageBox {
 public:
  // `owner_window` is the host's window handle, 0 for none.
  explicit WinHostMessageBox(intptr_t owner_window) : owner_window_(owner_window) {}

  void Show(const std::string& caption, const std::string& text) override;

 private:
  intptr_t owner_window_;
};

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_HOST_MESSAGE_BOX_WIN_H_
