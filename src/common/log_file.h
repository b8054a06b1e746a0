// The service log's file writer (TLogFile): line writes and roll-over.
//
// Called with the log's FileLock held (the service log takes it); the host
// calls OpenNewFile once itself to open the first file.
#ifndef SPMORV_COMMON_LOG_FILE_H_
#define SPMORV_COMMON_LOG_FILE_H_

#include <string_view>

#include "spmorv/host_abi.h"

namespace spmorv {

// Writes `line` and CR LF; rolls over first after MaxLines lines when not
// daily. LineCount grows whether or not the write succeeded.
void WriteLine(TLogFile* file, std::string_view line);

// Closes the current file and opens the next one, by the roll-over rules of
// RenameOnRoll and Daily. A file that cannot be moved out of the way is
// never emptied: it is renamed to a free numbered name or, failing that,
// appended to. Failures set OpenFailed and are not reported.
void OpenNewFile(TLogFile* file);

// The daily date test: when Daily is set and CurDate is not today, rolls
// over and sets CurDate to today.
void RollOverIfNewDay(TLogFile* file);

}  // namespace spmorv

#endif  // SPMORV_COMMON_LOG_FILE_H_
