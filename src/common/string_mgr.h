// String operations of the common unit (TStringMgr): class operations
// only, no state.
#ifndef SPMORV_COMMON_STRING_MGR_H_
#define SPMORV_COMMON_STRING_MGR_H_

#include <string>

namespace spmorv {

class TStringMgr {
 public:
  // The local host's name resolved to its first IPv4 address, written as
  // "a.b.c.d" into `ip`; `ip` is left as it was when the name does not
  // resolve (local_ip.cc).
  static void GetLocalIP(std::string& ip);
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_STRING_MGR_H_
