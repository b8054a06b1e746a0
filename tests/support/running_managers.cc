/*
 * Keeps a send and a receive manager running for the object's lifetime; both are told to stop
 * before the wait, so they wind down together.
 */
#include "support/running_managers.h"

#include "support/eventually.h"

namespace spmorv::test {

RunningManagers::RunningManagers(THostContext* context, const TSPMORV& channels)
    : send_(context), receive_(context) {
  send_.Start(channels);
  receive_.Start(channels);
}

RunningManagers::~RunningManagers() {
  send_.Stop();
  receive_.Stop();
  Eventually([&] { return !send_.IsRun() && !receive_.IsRun(); }, 60);
  send_.FreeThreads();
  receive_.FreeThreads();
}

}  // namespace spmorv::test
