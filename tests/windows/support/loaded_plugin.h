// SPMORV.dll as the host loads it: LoadLibrary, then each export looked up
// by name or by ordinal. MORV_HOME (process environment) is set for the
// load only, when a folder is given.
#ifndef SPMORV_TESTS_WINDOWS_SUPPORT_LOADED_PLUGIN_H_
#define SPMORV_TESTS_WINDOWS_SUPPORT_LOADED_PLUGIN_H_

#include <windows.h>

#include <string>

namespace spmorv::wintest {

// The 19 exports, by ordinal (index 0 is ordinal 1).
extern const char* const kExportNames[19];

// SPMORV.dll beside this executable.
std::string PluginPath();
// The folder of this executable, with a trailing separator.
std::string ExecutableFolder();

class LoadedPlugin {
 public:
  // `morv_home` empty: MORV_HOME is not set, the DLL reads MORV.ini beside
  // the executable.
  explicit LoadedPlugin(const std::string& morv_home);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool loaded() const { return module_ != nullptr; }
  DWORD load_error() const { return load_error_; }

  FARPROC ByName(const char* name) const;
  FARPROC ByOrdinal(int ordinal) const;

  // The export `name` as a function of type F (null when missing); plain
  // function types are of the C calling convention on this target.
  template <typename F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(ByName(name)));
  }

  // GetSPMORVPipe into a buffer of the agreed size.
  std::string Pipes() const;

 private:
  HMODULE module_ = nullptr;
  DWORD load_error_ = 0;
};

}  // namespace spmorv::wintest

#endif  // SPMORV_TESTS_WINDOWS_SUPPORT_LOADED_PLUGIN_H_
