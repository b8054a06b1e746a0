// Copying a value into a string that is filled again and again.
#ifndef SPMORV_PLATFORM_COPY_INTO_H_
#define SPMORV_PLATFORM_COPY_INTO_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace spmorv {

// `to` = `value`. A value that fits the string's room is appended after
// clearing it, which costs far less than assign()'s general replacement;
// a value read from `to` itself goes through assign().
inline void CopyInto(std::string& to, std::string_view value) {
  const auto at = reinterpret_cast<std::uintptr_t>(value.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(to.data());
  if (at >= begin && at <= begin + to.capacity()) {
    to.assign(value.data(), value.size());
    return;
  }
  to.clear();
  to.append(value.data(), value.size());
}

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_COPY_INTO_H_
