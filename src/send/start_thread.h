// TStartThread: builds the send manager in the background while the host
// polls the starting flag.
#ifndef SPMORV_SEND_START_THREAD_H_
#define SPMORV_SEND_START_THREAD_H_

#include "platform/thread.h"
#include "spmorv/host_abi.h"

namespace spmorv {

class SendSide;

class TStartThread : public TThread {
 public:
  TStartThread(SendSide* side, THostContext* context) : side_(side), context_(context) {}
  ~TStartThread() override { WaitFor(); }

 protected:
  void Execute() override;

 private:
  SendSide* side_;
  THostContext* context_;
};

}  // namespace spmorv

#endif  // SPMORV_SEND_START_THREAD_H_
