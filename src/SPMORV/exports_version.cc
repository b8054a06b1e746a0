// Version exports: GetSPMORVVersion and CheckSPMORVVersion.
#include <cstring>

#include "config/version.h"
#include "spmorv/spmorv.h"

extern "C" {

SPMORV_EXPORT void SPMORV_CDECL GetSPMORVVersion(char* buf) {
  if (buf == nullptr) return;
  std::memcpy(buf, spmorv::kVersionReport, sizeof spmorv::kVersionReport);
}

// The package check needs the database layer; until then it answers its
// fallback.
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL CheckSPMORVVersion(intptr_t, THostContext*) { return 0; }

}  // extern "C"
