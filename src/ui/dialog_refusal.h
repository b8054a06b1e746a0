// Why the channel dialog is not shown, as the host's service log reads it.
// No toolkit: the plug-in reports the refusal itself when it has no
// dialog module.
#ifndef SPMORV_UI_DIALOG_REFUSAL_H_
#define SPMORV_UI_DIALOG_REFUSAL_H_

#include <string_view>

#include "common/service_log.h"
#include "platform/text_encoding.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// One error line: "无法显示MORV通道配置窗口：" and `reason`. `context` is not null.
inline void LogDialogRefusal(const THostContext* context, std::u8string_view reason) {
  LogError(context->Log, Gbk(u8"无法显示MORV通道配置窗口：") + Gbk(reason));
}

}  // namespace spmorv

#endif  // SPMORV_UI_DIALOG_REFUSAL_H_
