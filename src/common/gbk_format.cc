/*
 * Formats in two passes: the first vsnprintf only measures, the second writes into a buffer of
 * that size. A failed or empty result gives the empty string.
 */
#include "common/gbk_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/text_encoding.h"

namespace spmorv {

std::string GbkFormat(const char8_t* utf8_format, ...) {
  const std::string format = Gbk(utf8_format);
  va_list args;
  va_start(args, utf8_format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), args);
  va_end(args);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format.c_str(), again);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace spmorv
