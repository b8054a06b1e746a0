/*
 * Returns the advertisement state to its initial values: flag off, text empty.
 */
#include "common/sms_info.h"

namespace spmorv {

void TSMSInfo::Clear() {
  AddAdvert = false;
  AdContent.clear();
}

}  // namespace spmorv
