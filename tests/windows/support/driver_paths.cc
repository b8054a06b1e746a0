/*
 * Wine is recognized by a kernel32 export looked up at run time, and that same function then
 * translates the path; wherever it is absent or gives no answer, the path comes back unchanged.
 */
#include "support/driver_paths.h"

#include <windows.h>

#include <cstring>

namespace spmorv::wintest {
namespace {

// Wine's kernel32 export that names a file by its host path.
using UnixFileName = char*(__cdecl*)(const WCHAR* dos_path);

UnixFileName WineUnixFileName() {
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

bool UnderWine() { return WineUnixFileName() != nullptr; }

std::string DriverSidePath(const std::string& windows_path) {
  const UnixFileName unix_name = WineUnixFileName();
  if (unix_name == nullptr) return windows_path;
  // A length of -1 converts up to and including the terminating null, so n counts it as well.
  const int n = ::MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide.data(), n);
  char* host = unix_name(wide.c_str());
  if (host == nullptr) return windows_path;
  // Copied before the free, because the string Wine returns is on the process heap and belongs to
  // the caller.
  std::string result(host);
  ::HeapFree(::GetProcessHeap(), 0, host);
  return result;
}

}  // namespace spmorv::wintest
