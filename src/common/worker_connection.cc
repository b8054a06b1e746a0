#include "common/worker_connection.h"

#include <exception>

#include "common/service_log.h"
#include "platform/text_encoding.h"

namespace spmorv {

bool ReopenWithReport(TLogMgr* log, const std::string& tag, TDbConnection& connection,
                      WorkerDatabase database) {
  const bool platform = database == WorkerDatabase::kPlatform;
  LogInfo(log, tag + (platform ? Gbk(u8"开始连接客服数据库...") : Gbk(u8"开始连接SP数据库...")));
  try {
    connection.Close();
    connection.Open();
    LogInfo(log, tag + (platform ? Gbk(u8"连接客服数据库成功.") : Gbk(u8"连接SP数据库成功.")));
    return true;
  } catch (const std::exception& e) {
    // Statements wait for the connection test, which reconnects and says
    // when the connection is back.
    connection.CloseAsLost();
    LogError(log, tag + (platform ? Gbk(u8"连接客服数据库出错：") : Gbk(u8"连接SP数据库出错：")) +
                      e.what());
    return false;
  }
}

ConnectionTestTexts WorkerTestTexts(const std::string& tag, WorkerDatabase database,
                                    WorkerKind kind) {
  const bool platform = database == WorkerDatabase::kPlatform;
  const bool send = kind == WorkerKind::kSend;
  const std::string db = platform ? Gbk(u8"客服数据库") : Gbk(u8"SP数据库");
  ConnectionTestTexts texts;
  texts.test_failed = tag + Gbk(u8"测试") + db + Gbk(u8"连接出错: ");
  texts.lost = tag + db + Gbk(u8"连接断开，准备重新连接...");
  texts.restored = tag + Gbk(u8"重连") + db + Gbk(u8"成功") + (send ? "." : "");
  texts.reconnect_failed = send ? tag + Gbk(u8"重连") + db + Gbk(u8"失败: ") : "";
  texts.pause_after_failed_test_ms = !send && !platform ? 2000 : 0;
  // A send worker waits a minute after a failed test; a restart of a few
  // seconds should not cost it that. A receive worker's passes are only
  // 3 s apart.
  texts.quick_retry_ms = send ? 2000 : 0;
  return texts;
}

}  // namespace spmorv
