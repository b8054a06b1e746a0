// Writes a whole buffer to a file descriptor, going on after short writes
// and interrupted calls.
#ifndef SPMORV_HOST_WRITE_ALL_H_
#define SPMORV_HOST_WRITE_ALL_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace spmorv::host {

// False with errno set when a write fails (EPIPE: the reader is gone;
// ENOSPC: the disk is full); what was written before stays written.
inline bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

inline bool WriteAll(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

}  // namespace spmorv::host

#endif  // SPMORV_HOST_WRITE_ALL_H_
