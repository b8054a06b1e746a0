// The local IPv4 address on Windows: the computer's name, resolved through
// Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "common/string_mgr.h"

namespace spmorv {
namespace {

// Winsock 2.0, started once for the process and never shut down: workers
// may still resolve while the library is being unloaded.
bool WinsockStarted() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
  });
  return started;
}

}  // namespace

void TStringMgr::GetLocalIP(std::string& ip) {
  // A NetBIOS computer name has at most 15 characters.
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {0};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return;
  if (!WinsockStarted()) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  ::freeaddrinfo(found);
  ip = text;
}

}  // namespace spmorv
