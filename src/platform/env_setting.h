#ifndef SPMORV_PLATFORM_ENV_SETTING_H_
#define SPMORV_PLATFORM_ENV_SETTING_H_

// The library's settings are environment variables of the host process.
// A setting that is unset, empty, not a whole number in `base` (0: decimal,
// or 0x.. hexadecimal), or outside [min, max] gives `fallback`.

namespace spmorv {

long IntegerSetting(const char* name, int base, long min, long max, long fallback);

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_ENV_SETTING_H_
