// The three report operations of the host's service log (TLogMgr).
//
// LogError: a red screen entry and a file line; LogInfo: a green screen
// entry and a file line; LogDetail: a file line only. Every line starts
// with the local time stamp "[yyyy-mm-dd hh:mm:ss] ". A null log, or a
// host that lacks a function, loses the report; no report ever raises.
//
// Lock order: the entry list's lock before FileLock, never the reverse.
#ifndef SPMORV_COMMON_SERVICE_LOG_H_
#define SPMORV_COMMON_SERVICE_LOG_H_

#include <cstdint>
#include <string_view>

#include "spmorv/host_abi.h"

namespace spmorv {

constexpr int32_t kLogColorError = 255;    // pure red
constexpr int32_t kLogColorInfo = 32768;   // green at half intensity

void AddEntry(TLogMgr* log, int32_t color, std::string_view text, bool skip_file);
void LogError(TLogMgr* log, std::string_view text);
void LogInfo(TLogMgr* log, std::string_view text);
void LogDetail(TLogMgr* log, std::string_view text);

}  // namespace spmorv

#endif  // SPMORV_COMMON_SERVICE_LOG_H_
