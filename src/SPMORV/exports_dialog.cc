// The configuration dialog export.
#include "spmorv/spmorv.h"

extern "C" {

// The dialog is not built yet: the export returns at once.
SPMORV_EXPORT void SPMORV_CDECL SPMORVSet(intptr_t, THostContext*) {}

}  // extern "C"
