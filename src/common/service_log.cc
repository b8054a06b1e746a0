/*
 * Stamps a report with the local time, hands it to the host as a list entry and appends it to the
 * log file. The daily roll-over test comes first, so a due roll-over happens before the line is
 * written. DateTest gives FileLock back before AddEntry takes the list's lock, which keeps the
 * lock order.
 */
#include "common/service_log.h"

#include <string>

#include "common/host_calls.h"
#include "common/log_file.h"
#include "platform/clock.h"

namespace spmorv {
namespace {

void DateTest(TLogMgr* log) {
  if (log->LogFile == nullptr || log->LogFile->Daily == 0) return;
  host::SectionGuard file_lock(host::FunctionsOf(log->FileLock), log->FileLock);
  RollOverIfNewDay(log->LogFile);
}

std::string Stamped(std::string_view text) {
  std::string line = FormatLogStamp(Clock().Now());
  line.append(text);
  return line;
}

}  // namespace

void AddEntry(TLogMgr* log, int32_t color, std::string_view text, bool skip_file) {
  if (log == nullptr) return;
  try {
    DateTest(log);
    const std::string line = Stamped(text);
    const THostFunctions* mgr_fns = host::FunctionsOf(log);
    TLogContent* entry = SPMORV_HOST_HAS(mgr_fns, NewLogContent)
                             ? mgr_fns->NewLogContent(log, color, line.c_str())
                             : nullptr;
    const THostFunctions* list_fns = host::FunctionsOf(log->Entries);
    // Held to the end of the try block, so the file line is written under it too and concurrent
    // AddEntry calls reach list and file in the same order.
    host::ListLockGuard entries_lock(list_fns, log->Entries);
    if (entry != nullptr && SPMORV_HOST_HAS(list_fns, ListAppend))
      list_fns->ListAppend(log->Entries, entry);
    if (!skip_file && log->LogFile != nullptr) {
      host::SectionGuard file_lock(host::FunctionsOf(log->FileLock), log->FileLock);
      WriteLine(log->LogFile, line);
    }
  } catch (...) {
    // A report never raises, so a report made while handling an error never
    // replaces that error.
  }
}

void LogError(TLogMgr* log, std::string_view text) { AddEntry(log, kLogColorError, text, false); }

void LogInfo(TLogMgr* log, std::string_view text) { AddEntry(log, kLogColorInfo, text, false); }

// Adds no entry and so takes FileLock alone; without a log file the text is dropped.
void LogDetail(TLogMgr* log, std::string_view text) {
  if (log == nullptr) return;
  try {
    DateTest(log);
    const std::string line = Stamped(text);
    if (log->LogFile == nullptr) return;
    host::SectionGuard file_lock(host::FunctionsOf(log->FileLock), log->FileLock);
    WriteLine(log->LogFile, line);
  } catch (...) {
  }
}

}  // namespace spmorv

