/*
 * The records the host SMS platform builds and hands to the plug-in.
 *
 * The host owns every record here; the plug-in reads them (and, for the
 * service log, appends entries and keeps the file writer's state). Their
 * layout is an interface between two separately built programs, so it is
 * fixed field by field:
 *
 *  - On 32-bit targets every offset below is exactly the one given in the
 *    field's comment; static_assert checks each one.
 *  - On 64-bit targets every reference (pointer) is 8 bytes wide and the
 *    records keep the same field order with natural alignment, so offsets
 *    grow accordingly. The table in each comment gives both.
 *
 * Text fields are references to NUL-terminated GBK text ("wide text": to
 * NUL-terminated UTF-16 text); a null reference is the empty text.
 *
 * What the host's objects do themselves (a locked list, a critical section,
 * allocation of log entries the host later frees, an indexed collection) is
 * reached through the 4-byte header at offset 0 of those objects: it refers
 * to a THostFunctions table. Every function takes the object it acts on as
 * its first argument and uses the C calling convention.
 */
#ifndef SPMORV_HOST_ABI_H_
#define SPMORV_HOST_ABI_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SPMORV_CDECL __cdecl
#else
#define SPMORV_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct THostFunctions THostFunctions;
typedef struct TLogContent TLogContent;

/* Header at offset 0 of every host object that the plug-in calls into. */
typedef struct THostHeader {
  const THostFunctions* Host; /* 32-bit: 0; 64-bit: 0 */
} THostHeader;

/*
 * Host functions. A host may give every object the same table; each entry
 * acts only on the object passed in. None of them may raise an error or
 * call back into the plug-in.
 */
struct THostFunctions {
  /* sizeof(THostFunctions) as the host compiled it. */
  uint32_t Size;

  /* The locked entry list (TLogMgr.Entries). Lock and Unlock bracket
   * Append; Append takes ownership of the entry. */
  void(SPMORV_CDECL* ListLock)(void* list);
  void(SPMORV_CDECL* ListAppend)(void* list, TLogContent* entry);
  void(SPMORV_CDECL* ListUnlock)(void* list);

  /* The file critical section (TLogMgr.FileLock). */
  void(SPMORV_CDECL* EnterSection)(void* section);
  void(SPMORV_CDECL* LeaveSection)(void* section);

  /* A new screen entry, allocated by the host (which frees it after taking
   * it off the list), with Color set and Content a copy of `text`. Null
   * when memory is short. `log` is the TLogMgr the entry is for. */
  TLogContent*(SPMORV_CDECL* NewLogContent)(void* log, int32_t color, const char* text);

  /* Replaces the text a host text field refers to with a copy of `text`
   * (the host frees the old one). `owner` is the object holding the field. */
  void(SPMORV_CDECL* AssignText)(void* owner, char** field, const char* text);

  /* An indexed collection (TMessageRules.Adverts): item count, and the item
   * at a 0-based index (null outside 0..count-1). */
  int32_t(SPMORV_CDECL* CollectionCount)(void* collection);
  void*(SPMORV_CDECL* CollectionItem)(void* collection, int32_t index);
};

/*
 * The host's connection record (DataModule.conn): the platform database.
 *   off32 off64
 *     0     0   Header
 *     4     8   ConnectionString  ODBC connection string (GBK), copied by
 *                                 every worker for its own connection
 *     8    16   OdbcConnection    the host's own open ODBC connection handle
 *                                 (SQLHDBC) or null; used as it is by the
 *                                 version check on the host's thread
 */
typedef struct THostConnection {
  THostHeader Header;
  const char* ConnectionString;
  void* OdbcConnection;
} THostConnection;

/*
 * The operator record (THostContext.User).
 *   off32 off64
 *     0     0   Header
 *     4     8   UserName  operator name, passed as p_user
 */
typedef struct THostUser {
  THostHeader Header;
  const char* UserName;
} THostUser;

/*
 * The host's data module (THostContext.DataModule). Only `conn` is read.
 *   off32 off64
 *     0     0   host fields, not read (23 references)
 *    92   184   conn
 */
typedef struct THostDataModule {
  void* Reserved[23];
  THostConnection* conn;
} THostDataModule;

/*
 * One screen entry of the service log.
 *   off32 off64
 *     0     0   Header
 *     4     8   Color    Windows RGB value: 255 error, 32768 info
 *     8    16   Content  time stamp and text, as written to the file
 */
struct TLogContent {
  THostHeader Header;
  int32_t Color;
  char* Content;
};

/*
 * The service log's file writer.
 *   off32 off64
 *     0     0   Header
 *     4     8   LogDir        folder of the log files
 *     8    16   OpenFailed    1 once creating a file failed; never cleared
 *    12    20   Reserved      not used by the log code (4 bytes)
 *    16    24   Handle        open file, or 0 / negative for none
 *    20    28   RenameOnRoll  non-zero: current file is SmsService.log
 *    21    29   Daily         non-zero: roll over at a new local date
 *    24    32   CurDate       yyyymmdd of the current daily file
 *    28    40   MaxLines      lines per file when not daily
 *    32    44   LineCount     lines written to the current file
 */
typedef struct TLogFile {
  THostHeader Header;
  char* LogDir;
  uint8_t OpenFailed;
  int32_t Reserved;
  int32_t Handle;
  uint8_t RenameOnRoll;
  uint8_t Daily;
  char* CurDate;
  int32_t MaxLines;
  int32_t LineCount;
} TLogFile;

/*
 * The service log.
 *   off32 off64
 *     0     0   Header
 *     4     8   Entries   the host's locked list of TLogContent
 *     8    16   FileLock  the host's critical section guarding LogFile
 *    12    24   LogFile
 */
typedef struct TLogMgr {
  THostHeader Header;
  void* Entries;
  void* FileLock;
  TLogFile* LogFile;
} TLogMgr;

/*
 * One advertisement (an item of TMessageRules.Adverts). The first 12 bytes
 * (32-bit) are the collection item's header.
 *   off32 off64
 *     0     0   Header
 *     4     8   Collection  not read
 *     8    16   Id          not read
 *    12    24   AdText      wide text
 *    16    32   AdEndDate   yyyy-mm-dd, empty: no end
 */
typedef struct TAdvertItem {
  THostHeader Header;
  void* Collection;
  int32_t Id;
  const char16_t* AdText;
  const char* AdEndDate;
} TAdvertItem;

/*
 * The host's message rules.
 *   off32 off64
 *     0     0   Header
 *     4     8   SplitLen          characters per part of an ordinary message
 *     8    12   ExactCut          non-zero: cut at exactly SplitLen
 *    12    16   MobilePrefixes    number prefixes, one text per carrier
 *    16    24   UnicomPrefixes
 *    20    32   TelecomPrefixes
 *    24    40   PageNumbering     non-zero: page-number prefix on every part
 *    28    48   PageNumberFormat  wide text; m = part number, n = parts
 *    32    56   Adverts           collection of TAdvertItem (Header.Host
 *                                 gives CollectionCount / CollectionItem)
 */
typedef struct TMessageRules {
  THostHeader Header;
  int32_t SplitLen;
  uint8_t ExactCut;
  const char* MobilePrefixes;
  const char* UnicomPrefixes;
  const char* TelecomPrefixes;
  uint8_t PageNumbering;
  const char16_t* PageNumberFormat;
  void* Adverts;
} TMessageRules;

/*
 * The host context, passed to the start exports, CheckSPMORVVersion and
 * SPMORVSet. Read only.
 *   off32 off64
 *     0     0   not read (two references)
 *     8    16   User
 *    12    24   DataModule
 *    16    32   Log
 *    20    40   not read
 *    24    48   MessageRules
 *    28    56   not read
 *    32    64   BasePackageFlag  text; exactly "1" selects pkg_sms_up_base
 *    36    72   ServiceRunning   non-zero while the host's service runs
 */
typedef struct THostContext {
  void* Reserved0;
  void* Reserved1;
  THostUser* User;
  THostDataModule* DataModule;
  TLogMgr* Log;
  void* Reserved2;
  TMessageRules* MessageRules;
  void* Reserved3;
  const char* BasePackageFlag;
  uint8_t ServiceRunning;
} THostContext;

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
#define SPMORV_OFFSET(T, f, n) static_assert(offsetof(T, f) == n, #T "." #f " must be at " #n)
SPMORV_OFFSET(THostConnection, ConnectionString, 4);
SPMORV_OFFSET(THostConnection, OdbcConnection, 8);
SPMORV_OFFSET(THostUser, UserName, 4);
SPMORV_OFFSET(THostDataModule, conn, 92);
SPMORV_OFFSET(TLogContent, Color, 4);
SPMORV_OFFSET(TLogContent, Content, 8);
SPMORV_OFFSET(TLogFile, LogDir, 4);
SPMORV_OFFSET(TLogFile, OpenFailed, 8);
SPMORV_OFFSET(TLogFile, Handle, 16);
SPMORV_OFFSET(TLogFile, RenameOnRoll, 20);
SPMORV_OFFSET(TLogFile, Daily, 21);
SPMORV_OFFSET(TLogFile, CurDate, 24);
SPMORV_OFFSET(TLogFile, MaxLines, 28);
SPMORV_OFFSET(TLogFile, LineCount, 32);
SPMORV_OFFSET(TLogMgr, Entries, 4);
SPMORV_OFFSET(TLogMgr, FileLock, 8);
SPMORV_OFFSET(TLogMgr, LogFile, 12);
SPMORV_OFFSET(TAdvertItem, AdText, 12);
SPMORV_OFFSET(TAdvertItem, AdEndDate, 16);
SPMORV_OFFSET(TMessageRules, SplitLen, 4);
SPMORV_OFFSET(TMessageRules, ExactCut, 8);
SPMORV_OFFSET(TMessageRules, MobilePrefixes, 12);
SPMORV_OFFSET(TMessageRules, UnicomPrefixes, 16);
SPMORV_OFFSET(TMessageRules, TelecomPrefixes, 20);
SPMORV_OFFSET(TMessageRules, PageNumbering, 24);
SPMORV_OFFSET(TMessageRules, PageNumberFormat, 28);
SPMORV_OFFSET(TMessageRules, Adverts, 32);
SPMORV_OFFSET(THostContext, User, 8);
SPMORV_OFFSET(THostContext, DataModule, 12);
SPMORV_OFFSET(THostContext, Log, 16);
SPMORV_OFFSET(THostContext, MessageRules, 24);
SPMORV_OFFSET(THostContext, BasePackageFlag, 32);
SPMORV_OFFSET(THostContext, ServiceRunning, 36);
#undef SPMORV_OFFSET
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define SPMORV_OFFSET(T, f, n) static_assert(offsetof(T, f) == n, #T "." #f " must be at " #n)
SPMORV_OFFSET(THostConnection, ConnectionString, 8);
SPMORV_OFFSET(THostConnection, OdbcConnection, 16);
SPMORV_OFFSET(THostUser, UserName, 8);
SPMORV_OFFSET(THostDataModule, conn, 184);
SPMORV_OFFSET(TLogContent, Color, 8);
SPMORV_OFFSET(TLogContent, Content, 16);
SPMORV_OFFSET(TLogFile, LogDir, 8);
SPMORV_OFFSET(TLogFile, OpenFailed, 16);
SPMORV_OFFSET(TLogFile, Handle, 24);
SPMORV_OFFSET(TLogFile, RenameOnRoll, 28);
SPMORV_OFFSET(TLogFile, Daily, 29);
SPMORV_OFFSET(TLogFile, CurDate, 32);
SPMORV_OFFSET(TLogFile, MaxLines, 40);
SPMORV_OFFSET(TLogFile, LineCount, 44);
SPMORV_OFFSET(TLogMgr, Entries, 8);
SPMORV_OFFSET(TLogMgr, FileLock, 16);
SPMORV_OFFSET(TLogMgr, LogFile, 24);
SPMORV_OFFSET(TAdvertItem, AdText, 24);
SPMORV_OFFSET(TAdvertItem, AdEndDate, 32);
SPMORV_OFFSET(TMessageRules, SplitLen, 8);
SPMORV_OFFSET(TMessageRules, ExactCut, 12);
SPMORV_OFFSET(TMessageRules, MobilePrefixes, 16);
SPMORV_OFFSET(TMessageRules, UnicomPrefixes, 24);
SPMORV_OFFSET(TMessageRules, TelecomPrefixes, 32);
SPMORV_OFFSET(TMessageRules, PageNumbering, 40);
SPMORV_OFFSET(TMessageRules, PageNumberFormat, 48);
SPMORV_OFFSET(TMessageRules, Adverts, 56);
SPMORV_OFFSET(THostContext, User, 16);
SPMORV_OFFSET(THostContext, DataModule, 24);
SPMORV_OFFSET(THostContext, Log, 32);
SPMORV_OFFSET(THostContext, MessageRules, 48);
SPMORV_OFFSET(THostContext, BasePackageFlag, 64);
SPMORV_OFFSET(THostContext, ServiceRunning, 72);
#undef SPMORV_OFFSET
#endif

#endif /* SPMORV_HOST_ABI_H_ */
