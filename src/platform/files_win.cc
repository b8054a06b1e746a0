// Files, folders and renaming on Win32. Paths are GBK, which is the ANSI
// code page of the hosts this library serves, so the A functions take them
// as they are.
#include <windows.h>

#include <atomic>

#include "platform/files.h"

namespace spmorv {

const char kPathSeparator[] = "\\";

namespace {

// Every handle we open lets others read, write, rename and delete the file,
// as POSIX does: a reader never blocks the atomic replace of MORV.ini or
// the service log's roll-over.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    if (!ok()) return true;
    const bool closed = ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, const char* p, std::size_t n) {
  while (n > 0) {
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectoryOneLevel(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // MoveFile refuses an existing target.
  return ::MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      out->clear();
      return false;
    }
    if (n == 0) break;
    out->append(buf, n);
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  // A read-only file is not written, as the profile functions refuse it.
  const DWORD attributes = Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  const std::string temp = ReplacementTempPath(path, CurrentProcessId(), counter.fetch_add(1));
  bool ok;
  {
    ScopedHandle file(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return false;
    ok = WriteAll(file.get(), content.data(), content.size());
    ok = ok && ::FlushFileBuffers(file.get()) != 0;
    ok = file.Close() && ok;
  }
  // The rename reaches the disk before MoveFileEx returns.
  if (ok && ::MoveFileExA(temp.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD why = ::GetLastError();  // the failure's, not the clean-up's
  ::DeleteFileA(temp.c_str());
  ::SetLastError(why);
  return false;
}

std::string LastFileErrorText() {
  const DWORD code = ::GetLastError();
  char text[512] = {};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  return n > 0 ? std::string(text, n) : "error " + std::to_string(code);
}

std::vector<std::string> FolderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

bool ProcessIsRunning(uint32_t pid) {
  if (pid == 0) return true;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  // Without a handle the id is free, unless we were merely refused one.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A handle held elsewhere keeps an ended process's object, and its id.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

int32_t OpenFileForAppend(const std::string& path) {
  // FILE_APPEND_DATA alone: every write goes to the end of the file.
  HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  // The log writer keeps the handle in a 32-bit field; 0 and below mean
  // "no file" there.
  const auto value = reinterpret_cast<uintptr_t>(h);
  if (value == 0 || value > 0x7fffffffu) {
    ::CloseHandle(h);
    return 0;
  }
  return static_cast<int32_t>(value);
}

bool WriteToFile(int32_t handle, const void* data, std::size_t size) {
  if (handle <= 0) return false;
  return WriteAll(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)),
                  static_cast<const char*>(data), size);
}

void CloseFile(int32_t handle) {
  if (handle > 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)));
}

}  // namespace spmorv
