/*
 * Turns an environment variable into a bounded long, with one fallback for every kind of bad
 * value.
 */
#include "platform/env_setting.h"

#include <cerrno>
#include <cstdlib>

namespace spmorv {

long IntegerSetting(const char* name, int base, long min, long max, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(v, &end, base);
  // Overflow shows only in errno; "30s" fails on *end.
  if (errno != 0 || end == v || *end != '\0' || value < min || value > max) return fallback;
  return value;
}

}  // namespace spmorv
