// The advertisement state of the message a send worker is shaping.
#ifndef SPMORV_COMMON_SMS_INFO_H_
#define SPMORV_COMMON_SMS_INFO_H_

#include <string>

namespace spmorv {

class TSMSInfo {
 public:
  // The message asks for an advertisement; cleared again when one was
  // sought and none fitted.
  bool AddAdvert = false;
  // The advertisement actually appended (GBK), empty when none.
  std::string AdContent;

  void Clear();
};

}  // namespace spmorv

#endif  // SPMORV_COMMON_SMS_INFO_H_
