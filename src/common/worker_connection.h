// The steps both worker kinds take on their two connections: opening one
// afresh at the start of the body, and the texts of the connection test
// with recovery, each under the worker's log tag.
#ifndef SPMORV_COMMON_WORKER_CONNECTION_H_
#define SPMORV_COMMON_WORKER_CONNECTION_H_

#include <string>

#include "common/connection_recovery.h"
#include "db/db_connection.h"
#include "spmorv/host_abi.h"

namespace spmorv {

enum class WorkerDatabase { kPlatform, kGateway };
enum class WorkerKind { kSend, kReceive };

// Closes and opens `connection`, logging "开始连接客服数据库..." and
// "连接客服数据库成功." (or the SP数据库 texts), or "连接...出错：<error>".
// True when it opened; otherwise the connection is left closed as lost, for
// the next connection test to reopen.
bool ReopenWithReport(TLogMgr* log, const std::string& tag, TDbConnection& connection,
                      WorkerDatabase database);

// The four texts of the connection test of `database` for a worker of
// `kind`: a send worker's restored text ends in a full stop and it reports
// a failed reconnection; a receive worker does neither, and pauses 2000 ms
// after a failed test of the gateway.
ConnectionTestTexts WorkerTestTexts(const std::string& tag, WorkerDatabase database,
                                    WorkerKind kind);

}  // namespace spmorv

#endif  // SPMORV_COMMON_WORKER_CONNECTION_H_
