/*
 * Packs three carrier flags into one bit mask and tests a single carrier's bit in it.
 */
#include "common/mobile_mgr.h"

namespace spmorv {

uint8_t TMobileMgr::MakeLongMask(uint8_t mobile, uint8_t unicom, uint8_t telecom) {
  uint8_t mask = 0;
  if (mobile == 1) mask |= 1;
  if (unicom == 1) mask |= 2;
  if (telecom == 1) mask |= 4;
  return mask;
}

bool TMobileMgr::HasLongFlag(uint8_t mask, uint8_t carrier) {
  if (carrier > 3) return false;  // callers pass only 0..3
  // Carrier 3 tests the value 8, which MakeLongMask never sets.
  return (mask & (1u << carrier)) != 0;
}

}  // namespace spmorv
