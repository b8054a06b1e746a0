/*
 * Resolves the machine's own host name to IPv4 and writes the first address found as dotted text.
 * On failure ip keeps the value the caller gave it.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "common/string_mgr.h"

namespace spmorv {

void TStringMgr::GetLocalIP(std::string& ip) {
#ifdef HOST_NAME_MAX
  char name[HOST_NAME_MAX + 1] = {0};
#else
  char name[256] = {0};
#endif
  if (gethostname(name, sizeof(name) - 1) != 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // s_addr is in network byte order, so its bytes in memory are already in printing order.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  freeaddrinfo(found);
  ip = text;
}

}  // namespace spmorv
