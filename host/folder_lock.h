// The lock a morvhost holds on the folder of MORV.ini while it runs or edits
// the channels: the receive workers save the whole channel list after every
// uplink, so an edit made beside a run would be overwritten. An advisory
// lock (flock) on "morvhost.lock" in the folder; the kernel releases it
// when the holder ends, however it ends. The file stays; it holds the
// holder's process id and command word ("run", "config", "channels"),
// nothing secret, so that the refusal message and `morvhost status` of any
// user can name the holder, and its modification time tells when the
// holder took it.
#ifndef SPMORV_HOST_FOLDER_LOCK_H_
#define SPMORV_HOST_FOLDER_LOCK_H_

#include <ctime>
#include <string>

namespace spmorv::host {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `folder` for `command` (one word) without waiting.
  // False with one line in *error: who holds it, or why the lock file
  // cannot be used.
  bool TryLock(const std::string& folder, const std::string& command, std::string* error);

 private:
  int fd_ = -1;
};

// Who holds the lock of a folder, read without taking it and without
// creating the lock file.
struct FolderHolder {
  bool held = false;
  std::string pid;      // as the holder wrote it; empty when unknown
  std::string command;  // its command word; empty when unknown
  std::time_t since = 0;
};

// False with the reason in *error when the lock file exists but cannot be
// read; a missing file means nobody holds the folder.
bool ReadFolderHolder(const std::string& folder, FolderHolder* holder, std::string* error);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_FOLDER_LOCK_H_
