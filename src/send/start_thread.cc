#include "send/start_thread.h"

#include <exception>
#include <memory>
#include <string>

#include "common/service_log.h"
#include "config/morv_config.h"
#include "platform/text_encoding.h"
#include "send/pipe_send.h"
#include "send/send_side.h"

namespace spmorv {

void TStartThread::Execute() {
  try {
    // Published before any channel is added: the exports see the manager
    // while it is being filled.
    side_->Publish(std::make_unique<TPipeSend>(context_));
    LogUnreadableChannelFile(context_ != nullptr ? context_->Log : nullptr);
    TSPMORVConfig* config = TheConfig();
    if (config != nullptr) side_->Manager()->Start(config->List());
  } catch (const std::exception& e) {
    LogError(context_ != nullptr ? context_->Log : nullptr,
             Gbk(u8"启动MORV通道短信发送线程出错: ") + e.what());
  } catch (...) {
  }
  side_->FinishStarting();
}

}  // namespace spmorv
