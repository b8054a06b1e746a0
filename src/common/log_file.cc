#include "common/log_file.h"

#include <string>

#include "common/host_calls.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace spmorv {
namespace {

constexpr char kCurrentName[] = "SmsService.log";
constexpr char kStampedPrefix[] = "SmsService_";
constexpr char kExtension[] = ".log";
// Numbered names tried for a closed file whose own name is taken.
constexpr int kMaxNumberedNames = 999;

std::string InFolder(const TLogFile* file, const std::string& name) {
  return std::string(host::TextOf(file->LogDir)) + kPathSeparator + name;
}

void SetCurDate(TLogFile* file, const std::string& date) {
  const THostFunctions* fns = host::FunctionsOf(file);
  if (SPMORV_HOST_HAS(fns, AssignText)) fns->AssignText(file, &file->CurDate, date.c_str());
}

// Moves the current file to `closed_base`.log, or to `closed_base`_N.log
// when that name is taken. False when the file could not be moved.
bool MoveCurrentAside(const std::string& current, const std::string& closed_base) {
  if (RenameNoReplace(current, closed_base + kExtension)) return true;
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string candidate = closed_base + "_" + std::to_string(n) + kExtension;
    if (FileExists(candidate)) continue;
    if (RenameNoReplace(current, candidate)) return true;
  }
  return false;
}

}  // namespace

void OpenNewFile(TLogFile* file) {
  if (file == nullptr) return;
  if (file->Handle > 0) {
    CloseFile(file->Handle);
    file->Handle = 0;
  }
  const std::string dir = host::TextOf(file->LogDir);
  if (!DirectoryExists(dir)) CreateDirectoryOneLevel(dir);
  file->LineCount = 0;

  const LocalDateTime now = Clock().Now();
  const std::string current = InFolder(file, kCurrentName);
  const std::string stamped_base =
      InFolder(file, std::string(kStampedPrefix) + FormatDateYmd(now) + FormatTimeHmsz(now));

  std::string next;
  if (file->RenameOnRoll != 0) {
    const std::string closed_base =
        file->Daily != 0
            ? InFolder(file, std::string(kStampedPrefix) + host::TextOf(file->CurDate))
            : stamped_base;
    // When the current file cannot be moved aside it stays current and is
    // appended to: its lines are never thrown away.
    if (FileExists(current)) MoveCurrentAside(current, closed_base);
    next = current;
  } else {
    next = stamped_base + kExtension;
  }

  // Opened for appending: a name that exists already (a stamp taken twice
  // in one millisecond, a file that could not be moved) keeps its lines.
  const int32_t handle = OpenFileForAppend(next);
  if (handle <= 0) {
    file->OpenFailed = 1;
    return;
  }
  file->Handle = handle;
}

void WriteLine(TLogFile* file, std::string_view line) {
  if (file == nullptr) return;
  if (file->Daily == 0 && file->LineCount >= file->MaxLines) OpenNewFile(file);
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line);
  bytes.append("\r\n");
  WriteToFile(file->Handle, bytes.data(), bytes.size());
  ++file->LineCount;
}

void RollOverIfNewDay(TLogFile* file) {
  if (file == nullptr || file->Daily == 0) return;
  const std::string today = FormatDateYmd(Clock().Now());
  if (today == host::TextOf(file->CurDate)) return;
  OpenNewFile(file);  // still sees the old CurDate
  SetCurDate(file, today);
}

}  // namespace spmorv
