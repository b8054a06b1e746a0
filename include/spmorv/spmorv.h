/*
 * The plug-in's exported interface: 19 functions with the C calling
 * convention, undecorated, at ordinals 1 to 19 (SPMORV.def).
 *
 * Booleans are one byte (1 true, 0 false); counts are 32-bit signed. Text is
 * NUL-terminated GBK copied into the caller's buffer. No failure crosses an
 * export: each one answers its fixed fallback.
 */
#ifndef SPMORV_SPMORV_H_
#define SPMORV_SPMORV_H_

#include <stdint.h>

#include "spmorv/host_abi.h"

#if defined(_WIN32)
#if defined(SPMORV_BUILDING_PLUGIN)
#define SPMORV_EXPORT __declspec(dllexport)
#else
#define SPMORV_EXPORT __declspec(dllimport)
#endif
#else
#define SPMORV_EXPORT __attribute__((visibility("default")))
#endif

typedef uint8_t SPMORV_BOOL;

/* Buffer the host supplies to GetSPMORVPipe, in bytes, terminator included.
 * The export never writes past it: it stops after the last whole channel
 * entry that fits. */
#define SPMORV_PIPE_BUFFER_SIZE 8192

/* Buffer for GetSPMORVVersion: the version report and its NUL. */
#define SPMORV_VERSION_BUFFER_SIZE 17

#ifdef __cplusplus
extern "C" {
#endif

/* Receive side */
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVReceiveThread(void);                   /* 1 */
SPMORV_EXPORT void SPMORV_CDECL EndSPMORVReceiveThread(void);                    /* 2 */
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVFailCount(void);                     /* 3 */
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVUpCount(void);                       /* 4 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVReceiveThreadIsRun(void);           /* 5 */
SPMORV_EXPORT void SPMORV_CDECL StartSPMORVReceiveThread(THostContext* ctx);     /* 6 */
/* Send side */
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThread(void);                      /* 7 */
SPMORV_EXPORT void SPMORV_CDECL StopSPMORVSendThread(void);                      /* 8 */
SPMORV_EXPORT int32_t SPMORV_CDECL GetSPMORVSendCount(void);                     /* 9 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsRun(void);              /* 10 */
SPMORV_EXPORT void SPMORV_CDECL FreeSPMORVSendThreadStartingThread(void);        /* 11 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVSendThreadIsStarting(void);         /* 12 */
SPMORV_EXPORT void SPMORV_CDECL StartSPMORVSendThread(THostContext* ctx);        /* 13 */
/* Version */
SPMORV_EXPORT void SPMORV_CDECL GetSPMORVVersion(char* buf);                     /* 14 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL CheckSPMORVVersion(intptr_t hwnd,
                                                          THostContext* ctx);    /* 15 */
/* Channel list */
SPMORV_EXPORT void SPMORV_CDECL GetSPMORVPipe(char* buf);                        /* 16 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVUseReceive(void);                   /* 17 */
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVUseSend(void);                      /* 18 */
/* Configuration dialog */
SPMORV_EXPORT void SPMORV_CDECL SPMORVSet(intptr_t hwnd, THostContext* ctx);     /* 19 */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SPMORV_SPMORV_H_ */
