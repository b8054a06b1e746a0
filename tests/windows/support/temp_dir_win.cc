// The test folders of tests/support/temp_dir.h on Windows: a fresh folder
// under the user's temporary folder, removed with everything in it.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace spmorv::test {

TempDir::TempDir() {
  // Shared by all TempDir objects of the process, so each attempt gets a new number; the process
  // id in the name separates test runs going on at the same time.
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH + 1] = {0};
  const DWORD n = ::GetTempPathA(sizeof base, base);
  // A result above MAX_PATH is the size the call would have needed, not a length written to the
  // buffer.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = std::string(base) + "spmorv-test-" +
                                  std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    // Creation fails when the folder already exists, so a leftover with the same name is passed
    // over and the next number tried.
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // Filesystem errors are collected here instead of thrown, as a destructor must not let them
  // escape.
  std::error_code ec;
  // Read-only files a test left would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "\\" + name; }

std::string ReadFileOrEmpty(const std::string& path) {
  // Binary mode keeps \r\n as it is, so tests can compare exact bytes; a file that cannot be
  // opened yields an empty string.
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
