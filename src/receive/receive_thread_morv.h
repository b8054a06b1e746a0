// A receive worker (TReceiveThreadMORV): one thread per receiving channel
// that polls the gateway's uplink table for rows after the channel's
// progress mark UpSMSSeq, routes each message to a platform task, hands it
// to the platform's doUp and then advances and saves the mark.
//
// The mark never runs ahead of the platform: it moves past a row only
// after doUp took it, or after doUp refused it for a reason other than a
// lost connection or a refusal for a while (the row is then given up,
// counted in FailCount and logged so that an operator can hand it over
// again). A refused row is tried again at every pass, logged each time and
// counted in RefusedCount.
#ifndef SPMORV_RECEIVE_RECEIVE_THREAD_MORV_H_
#define SPMORV_RECEIVE_RECEIVE_THREAD_MORV_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/run_state.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/db_stored_proc.h"
#include "platform/thread.h"
#include "spmorv/host_abi.h"

namespace spmorv {

class TSPMORVItem;
struct TUplinkRoute;

class TReceiveThreadMORV : public TThread {
 public:
  // Builds the worker (no database is opened yet) and starts its thread.
  TReceiveThreadMORV(THostContext* context, TSPMORVItem* channel);
  ~TReceiveThreadMORV() override;

  uint8_t RunState() const { return run_state_.load(); }
  int32_t UpCount() const { return up_count_.load(); }
  int32_t FailCount() const { return fail_count_.load(); }
  // Hand-overs refused for a while (transient_error.h) and retried.
  int32_t RefusedCount() const { return refused_count_.load(); }
  int32_t ChannelNo() const { return channel_no_; }
  const std::string& PackageName() const { return package_; }

  bool TestPlatformDB();
  bool TestGatewayDB();

  // "[MORV通道%d接收线程]", and the calls the worker is inside, for the
  // manager's stall watchdog.
  std::string Tag() const;
  TDbCallWatch& PlatformCallWatch() { return platform_conn_.CallWatch(); }
  TDbCallWatch& GatewayCallWatch() { return gateway_conn_.CallWatch(); }

 protected:
  void Execute() override;

 private:
  void PollUplinks();
  void HandOver(const std::string& mobile, const std::string& text, const TUplinkRoute& route);

  TLogMgr* Log() const;
  std::string PlatformConnectionString() const;

  THostContext* context_;
  TSPMORVItem* channel_;
  int32_t channel_no_;
  std::string package_;
  std::atomic<uint8_t> run_state_{kRunStateBuilt};
  std::atomic<int32_t> up_count_{0};
  std::atomic<int32_t> fail_count_{0};
  std::atomic<int32_t> refused_count_{0};

  TDbConnection platform_conn_;
  TDbConnection gateway_conn_;
  std::unique_ptr<TDbQuery> platform_test_;
  std::unique_ptr<TDbQuery> gateway_test_;
  std::unique_ptr<TDbQuery> uplink_query_;
  std::unique_ptr<TDbStoredProc> do_up_proc_;
};

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_RECEIVE_THREAD_MORV_H_
