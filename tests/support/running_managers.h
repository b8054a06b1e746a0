// The send and the receive manager of a channel list, started under a
// host context as the host starts them, and stopped and freed again at
// the end.
#ifndef SPMORV_TESTS_SUPPORT_RUNNING_MANAGERS_H_
#define SPMORV_TESTS_SUPPORT_RUNNING_MANAGERS_H_

#include "config/spmorv_item.h"
#include "receive/pipe_receive.h"
#include "receive/receive_thread_morv.h"
#include "send/pipe_send.h"
#include "send/send_thread_morv.h"

namespace spmorv::test {

class RunningManagers {
 public:
  // Starts the send side, then the receive side, of `channels`.
  RunningManagers(THostContext* context, const TSPMORV& channels);
  // Asks both sides to stop, waits up to a minute for their workers to end
  // and frees them.
  ~RunningManagers();
  RunningManagers(const RunningManagers&) = delete;
  RunningManagers& operator=(const RunningManagers&) = delete;

 private:
  TPipeSend send_;
  TPipeReceive receive_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_RUNNING_MANAGERS_H_
