// The plug-in as the host loads it: dlopen of libSPMORV.so, or LoadLibrary
// of SPMORV.dll beside the Windows test host, then each export looked up by
// name. MORV_HOME is set for the load only, when a folder is given.
#ifndef SPMORV_TESTS_SUPPORT_LOADED_PLUGIN_H_
#define SPMORV_TESTS_SUPPORT_LOADED_PLUGIN_H_

#include <string>

namespace spmorv::test {

// The 19 exports, by ordinal (index 0 is ordinal 1).
extern const char* const kExportNames[19];

class LoadedPlugin {
 public:
  // `morv_home` empty: MORV_HOME is not set, the plug-in reads MORV.ini
  // beside the executable.
  explicit LoadedPlugin(const std::string& morv_home);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // Why the load failed.
  const std::string& load_error() const { return load_error_; }

  // The export `name`, or null.
  void* Symbol(const char* name) const;
  // The export `name` as a function of type F (null when missing); plain
  // function types are of the C calling convention on every target.
  template <typename F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }

#ifdef _WIN32
  void* ByOrdinal(int ordinal) const;
#endif

  // GetSPMORVPipe into a buffer of the agreed size; a text in parentheses
  // when the export is missing or wrote past the buffer.
  std::string Pipes() const;

 private:
  void* module_ = nullptr;
  std::string load_error_;
};

#ifdef _WIN32
// The folder of this executable, with a trailing separator.
std::string ExecutableFolder();
#endif

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_LOADED_PLUGIN_H_
