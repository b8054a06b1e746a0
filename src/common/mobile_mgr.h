// The per-carrier long-message mask of a channel (TMobileMgr).
// Carrier codes: 0 China Mobile, 1 China Unicom, 2 China Telecom, 3 other.
#ifndef SPMORV_COMMON_MOBILE_MGR_H_
#define SPMORV_COMMON_MOBILE_MGR_H_

#include <cstdint>

namespace spmorv {

enum Carrier : uint8_t { kCarrierMobile = 0, kCarrierUnicom = 1, kCarrierTelecom = 2, kCarrierOther = 3 };

class TMobileMgr {
 public:
  // Bit n is set when the flag of carrier n equals exactly 1.
  static uint8_t MakeLongMask(uint8_t mobile, uint8_t unicom, uint8_t telecom);
  // True when the bit of `carrier` (0..3: values 1, 2, 4, 8) is set.
  static bool HasLongFlag(uint8_t mask, uint8_t carrier);
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_MOBILE_MGR_H_
