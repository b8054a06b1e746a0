/* What the plug-in asks of its dialog module (libSPMORVui.so), which holds
 * every widget and the toolkit they need, so that loading the plug-in
 * brings in no UI library. The plug-in opens the module the first time a
 * dialog or a box is wanted, calls its one entry with a description of
 * itself, and gets a table of functions back, or null when the two do not
 * fit together.
 *
 * The plug-in hands over objects of its own (the host context, the
 * channel store), so the two must come from the same build: the caller's
 * build identity and the sizes of those objects are compared, and a
 * module that finds a difference answers null. Either side refuses a
 * table or a caller of another ABI version or of a smaller size. */
#ifndef SPMORV_UI_UI_MODULE_ABI_H_
#define SPMORV_UI_UI_MODULE_ABI_H_

#include <stdint.h>

#include "spmorv/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPMORV_UI_MODULE_FILE "libSPMORVui.so"
#define SPMORV_UI_MODULE_ENTRY "SpmorvUiModule"
#define SPMORV_UI_MODULE_ABI 1u

/* The plug-in, as it describes itself to the module. */
typedef struct SpmorvUiCaller {
  uint32_t abi;          /* SPMORV_UI_MODULE_ABI */
  uint32_t size;         /* sizeof(SpmorvUiCaller) */
  const char* build;     /* the build's identity (SPMORV_UI_BUILD_ID) */
  uint32_t context_size; /* sizeof(THostContext) */
  uint32_t store_size;   /* sizeof(spmorv::TSPMORVConfig) */
  uint32_t record_size;  /* sizeof(spmorv::TSPMORVItem) */
} SpmorvUiCaller;

/* The module's functions. Neither lets an error escape. Texts are GBK. */
typedef struct SpmorvUiTable {
  uint32_t abi;  /* SPMORV_UI_MODULE_ABI */
  uint32_t size; /* sizeof(SpmorvUiTable) */
  /* SPMORVSet's work on the plug-in's channel store (a
   * spmorv::TSPMORVConfig of the caller's build), with `context` not null. */
  void (*run_channel_dialog)(intptr_t owner_window, const THostContext* context, void* store);
  /* A box with `caption`, `text` and an OK button, owned by the host's
   * window; returns when it is closed, or at once where none can be shown. */
  void (*show_host_message_box)(intptr_t owner_window, const char* caption, const char* text);
} SpmorvUiTable;

/* The module's one export, named SPMORV_UI_MODULE_ENTRY. */
typedef const SpmorvUiTable* (*SpmorvUiModuleEntry)(const SpmorvUiCaller* caller);

#ifdef __cplusplus
}
#endif

#endif /* SPMORV_UI_UI_MODULE_ABI_H_ */
