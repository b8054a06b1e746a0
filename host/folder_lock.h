// The lock a morvhost holds on the folder of MORV.ini while it runs or edits
// the channels: the receive workers save the whole channel list after every
// uplink, so an edit made beside a run would be overwritten. An advisory
// lock (flock) on "morvhost.lock" in the folder; the kernel releases it
// when the holder ends, however it ends. The file stays; it holds the
// holder's process id and command for the refusal message.
#ifndef SPMORV_HOST_FOLDER_LOCK_H_
#define SPMORV_HOST_FOLDER_LOCK_H_

#include <string>

namespace spmorv::host {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `folder` for `command` without waiting. False with
  // one line in *error: who holds it, or why the lock file cannot be used.
  bool TryLock(const std::string& folder, const std::string& command, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace spmorv::host

#endif  // SPMORV_HOST_FOLDER_LOCK_H_
