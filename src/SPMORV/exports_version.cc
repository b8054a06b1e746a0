// Version exports: GetSPMORVVersion and CheckSPMORVVersion.
#include <cstring>
#include <exception>
#include <memory>

#include "config/version.h"
#include "config/version_check.h"
#include "db/db_connection.h"
#include "spmorv/spmorv.h"
#if defined(_WIN32)
#include "ui_win/host_message_box_win.h"
#else
#include "SPMORV/dialog_module.h"
#endif

namespace {

#if defined(_WIN32)
using HostMessageBox = spmorv::WinHostMessageBox;
#else
using HostMessageBox = spmorv::ModuleHostMessageBox;
#endif

// The host's own open platform connection, or null.
void* HostOdbcConnection(const THostContext& context) {
  const THostDataModule* data_module = context.DataModule;
  if (data_module == nullptr || data_module->conn == nullptr) return nullptr;
  return data_module->conn->OdbcConnection;
}

bool CheckVersion(intptr_t hwnd, const THostContext& context) {
  HostMessageBox boxes(hwnd);
  std::unique_ptr<spmorv::TDbConnection> platform;
  try {
    platform = spmorv::TDbConnection::Borrow(HostOdbcConnection(context));
  } catch (const std::exception& e) {
    // Without the connection the first package's date cannot be read.
    spmorv::ReportUnreadablePackage(context, spmorv::kSendPackage, e.what(), boxes);
    return false;
  }
  return spmorv::CheckPackageVersions(context, *platform, boxes);
}

}  // namespace

extern "C" {

SPMORV_EXPORT void SPMORV_CDECL GetSPMORVVersion(char* buf) {
  if (buf == nullptr) return;
  std::memcpy(buf, spmorv::kVersionReport, sizeof spmorv::kVersionReport);
}

// True only when the platform's packages are new enough for this plug-in.
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL CheckSPMORVVersion(intptr_t hwnd, THostContext* ctx) {
  try {
    if (ctx == nullptr) return 0;  // nobody to tell
    return CheckVersion(hwnd, *ctx) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
