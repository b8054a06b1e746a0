// A fresh folder for one test, removed with everything in it afterwards.
#ifndef SPMORV_TESTS_SUPPORT_TEMP_DIR_H_
#define SPMORV_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace spmorv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for tests.
std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& content);

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_TEMP_DIR_H_
