/*
 * Finds each Qt library by the address of one of its functions, so no library file name has to be
 * known here.
 */
#include "ui/qt_residency.h"

#include <dlfcn.h>

#include <QApplication>
#include <QGuiApplication>
#include <QtGlobal>

namespace spmorv {
namespace {

// The library holding `symbol`, opened again with RTLD_NODELETE.
void PinLibraryOf(const void* symbol) {
  Dl_info info;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
  // For a library already loaded, RTLD_NOLOAD still lets dlopen add the RTLD_NODELETE flag.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void KeepQtResident() {
  PinLibraryOf(reinterpret_cast<const void*>(&qVersion));
  PinLibraryOf(reinterpret_cast<const void*>(&QGuiApplication::platformName));
  PinLibraryOf(reinterpret_cast<const void*>(&QApplication::exec));
}

}  // namespace spmorv
