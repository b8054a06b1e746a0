/*
 * Makes a uniquely named folder and deletes it with its contents when the object goes; two helpers
 * read and write whole files as raw bytes. Windows builds the name by hand and retries, while
 * POSIX leaves that to mkdtemp. Creation raises on failure, but removal ignores errors.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <cstdlib>
#include <vector>
#endif

namespace spmorv::test {

#ifdef _WIN32
// A fresh folder under the user's temporary folder.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH + 1] = {0};
  const DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps running processes apart and the counter the folders within one. If a
    // folder of that name is left from an earlier process with the same id, creation fails and the
    // next number is tried.
    const std::string candidate = std::string(base) + "spmorv-test-" +
                                  std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

constexpr char kSeparator[] = "\\";
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/spmorv-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

constexpr char kSeparator[] = "/";
#endif

TempDir::~TempDir() {
  // Give back what a test may have taken away (write permission, a
  // read-only attribute), then remove.
  namespace fs = std::filesystem;
  std::error_code ec;
  // The walk below visits only what is inside the folder, so the folder itself is opened up first.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // This runs before the iterator steps into the entry, so a subfolder closed to reading is open
    // by the time it is entered.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#endif
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + kSeparator + name; }

// A file that cannot be opened gives the same empty string as an empty file.
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileOrDie(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace spmorv::test
