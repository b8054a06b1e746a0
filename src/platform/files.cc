/*
 * Does file work through POSIX calls and reports failure by return value, with errno left for
 * LastFileErrorText. ReplaceFileAtomically writes its temporary file beside the target, since
 * rename() cannot cross file systems, and syncs the content before the rename and the folder after
 * it. The log functions pass a descriptor as a plain integer from OpenFileForAppend through
 * WriteToFile to CloseFile, with 0 for none.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace spmorv {

const char kPathSeparator[] = "/";

namespace {

// write() may take only part of the data, so the loop goes on from where it stopped; a signal
// before any byte just repeats the call.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already taken place, so a failure here is not reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryOneLevel(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  // EEXIST also comes for a plain file of that name, hence the second check.
  return errno == EEXIST && DirectoryExists(path);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // link + unlink refuses an existing target atomically on local file
  // systems; fall back to a checked rename where hard links are refused.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st;
  // lstat() also sees a symbolic link whose target is missing, which stat() would report as
  // absent.
  if (::lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, which the caller reads for the reason.
      const int why = errno;
      ::close(fd);
      out->clear();
      errno = why;
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  static std::atomic<unsigned> counter{0};
  // Process id and counter keep two writers of the same path, in other processes or threads, off
  // each other's temporary file.
  const std::string temp = ReplacementTempPath(path, CurrentProcessId(), counter.fetch_add(1));
  // An existing file keeps its mode; a new one is private to its owner.
  mode_t mode = 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content.data(), content.size());
  // fchmod() ignores the umask, so the file gets exactly the mode chosen above.
  ok = ok && ::fchmod(fd, mode) == 0;
  ok = ok && ::fsync(fd) == 0;
  // close() stands first in the expression so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
    SyncFolder(ParentFolder(path));
    return true;
  }
  const int why = errno;  // the failure's, not the clean-up's
  ::unlink(temp.c_str());
  errno = why;
  return false;
}

std::string LastFileErrorText() { return std::strerror(errno); }

std::vector<std::string> FolderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool ProcessIsRunning(uint32_t pid) {
  // kill() takes 0 and negative ids for process groups.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return true;
  // Signal 0 only tests: EPERM means the process exists but may not be signalled, so only ESRCH
  // counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int32_t OpenFileForAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  if (fd == 0) {
    // 0 means "no file" to the log writer: move the file elsewhere.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) return 0;
    fd = moved;
  }
  return static_cast<int32_t>(fd);
}

bool WriteToFile(int32_t handle, const void* data, std::size_t size) {
  if (handle <= 0) return false;
  return WriteAll(handle, static_cast<const char*>(data), size);
}

void CloseFile(int32_t handle) {
  if (handle > 0) ::close(handle);
}

}  // namespace spmorv
