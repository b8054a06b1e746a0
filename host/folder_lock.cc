#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace spmorv::host {

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool FolderLock::TryLock(const std::string& folder, const std::string& command, std::string* error) {
  const std::string path = folder + "/morvhost.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    char holder[128] = {};
    const ssize_t n = pread(fd, holder, sizeof(holder) - 1, 0);
    close(fd);
    if (why != EWOULDBLOCK) {
      *error = "cannot lock " + path + ": " + std::strerror(why);
      return false;
    }
    std::string who(holder, n > 0 ? static_cast<size_t>(n) : 0);
    while (!who.empty() && (who.back() == '\n' || who.back() == ' ')) who.pop_back();
    const auto blank = who.find(' ');
    const std::string holder_command = blank == std::string::npos ? "run" : who.substr(blank + 1);
    *error = folder + " is in use by 'morvhost " + holder_command + "'" +
             (blank == std::string::npos ? std::string() : " (process " + who.substr(0, blank) + ")") +
             ": stop it first";
    if (holder_command == "run") *error += "; a running receive side saves MORV.ini after every uplink";
    return false;
  }
  const std::string me = std::to_string(getpid()) + " " + command + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
    // The lock holds all the same; only the refusal message of others is poorer.
  }
  fd_ = fd;
  return true;
}

}  // namespace spmorv::host
