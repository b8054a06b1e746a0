#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace spmorv::host {
namespace {

std::string LockPath(const std::string& folder) { return folder + "/morvhost.lock"; }

// The holder's process id and command word from the lock file. Only the
// first word after the id is taken: a lock file written by an older
// morvhost held the whole command line, passwords included.
void ParseHolder(int fd, FolderHolder* holder) {
  char text[128] = {};
  const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  const std::string who(text, n > 0 ? static_cast<size_t>(n) : 0);
  const auto pid_end = who.find_first_not_of("0123456789");
  holder->pid = who.substr(0, pid_end);
  if (pid_end == std::string::npos || who[pid_end] != ' ') return;
  const auto word_end = who.find_first_of(" \n", pid_end + 1);
  holder->command = who.substr(pid_end + 1, word_end == std::string::npos ? std::string::npos
                                                                           : word_end - pid_end - 1);
  struct stat st;
  if (fstat(fd, &st) == 0) holder->since = st.st_mtime;
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool FolderLock::TryLock(const std::string& folder, const std::string& command, std::string* error) {
  const std::string path = LockPath(folder);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    FolderHolder holder;
    ParseHolder(fd, &holder);
    close(fd);
    if (why != EWOULDBLOCK) {
      *error = "cannot lock " + path + ": " + std::strerror(why);
      return false;
    }
    const std::string holder_command = holder.command.empty() ? "run" : holder.command;
    *error = folder + " is in use by 'morvhost " + holder_command + "'" +
             (holder.pid.empty() ? std::string() : " (process " + holder.pid + ")") + ": stop it first";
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

bool ReadFolderHolder(const std::string& folder, FolderHolder* holder, std::string* error) {
  *holder = FolderHolder{};
  const std::string path = LockPath(folder);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = "cannot read the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  // A shared lock is refused while a holder has its exclusive one; taken,
  // it is given back at once by the close.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int why = errno;
    if (why != EWOULDBLOCK) {
      close(fd);
      *error = "cannot lock " + path + ": " + std::strerror(why);
      return false;
    }
    holder->held = true;
    ParseHolder(fd, holder);
  }
  close(fd);
  return true;
}

}  // namespace spmorv::host
