// Files, folders and renaming: the few operations the library needs, with
// errors reported as return values (the callers decide what a failure means).
#ifndef SPMORV_PLATFORM_FILES_H_
#define SPMORV_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spmorv {

// Path separator of the platform, as a text.
extern const char kPathSeparator[];

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one folder level; true when it exists afterwards.
bool CreateDirectoryOneLevel(const std::string& path);
// Renames `from` to `to`. Fails when `to` already exists (never replaces it).
bool RenameNoReplace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

// Reads the whole file. A missing file gives false and leaves `out` empty.
bool ReadWholeFile(const std::string& path, std::string* out);

// The system's reason for the last failed file operation of this thread
// ("No space left on device"), for messages; right after a false return
// of ReadWholeFile or ReplaceFileAtomically.
std::string LastFileErrorText();

// Replaces `path` with `content` so that a crash at any moment leaves either
// the old or the new file: writes a temporary file beside it, flushes it to
// the disk, renames it over `path` and flushes the folder. A new file gets
// mode 0600. On failure the old file is untouched and false is returned.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);

// The temporary file of ReplaceFileAtomically(path) number `n` of process
// `pid`: `path` followed by ".tmp<pid>_<n>".
std::string ReplacementTempPath(const std::string& path, uint32_t pid, unsigned n);

// Removes the temporary files of ReplaceFileAtomically(path) that processes
// killed before their rename left behind: those of process ids that no
// longer run on this machine. A file of a running process stays, also when
// its id was reused: it goes once that id is free again.
void RemoveStaleReplacementFiles(const std::string& path);

// The names of the entries of `folder`, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& folder);

uint32_t CurrentProcessId();
// True when a process of this id runs (one we may not signal included).
// Ids 0 and beyond the platform's range count as running.
bool ProcessIsRunning(uint32_t pid);

// Raw file handles for the service log: a positive integer, or 0 for none.
// Opens (creating when missing, never truncating) for appending.
int32_t OpenFileForAppend(const std::string& path);
// Writes all bytes; false when the handle is not open or the write failed.
bool WriteToFile(int32_t handle, const void* data, std::size_t size);
void CloseFile(int32_t handle);

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_FILES_H_
