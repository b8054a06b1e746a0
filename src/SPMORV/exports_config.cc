// Channel-list exports: SPMORVUseSend, SPMORVUseReceive, GetSPMORVPipe.
#include <cstring>

#include "config/channel_list_report.h"
#include "config/morv_config.h"
#include "spmorv/spmorv.h"

using spmorv::TheConfig;

extern "C" {

// A null configuration, which is what a failed load leaves behind, answers 0 exactly as a list
// without a sending channel does.
SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVUseSend(void) {
  try {
    const spmorv::TSPMORVConfig* config = TheConfig();
    return config != nullptr && spmorv::AnyChannelSends(config->List()) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SPMORV_EXPORT SPMORV_BOOL SPMORV_CDECL SPMORVUseReceive(void) {
  try {
    const spmorv::TSPMORVConfig* config = TheConfig();
    return config != nullptr && spmorv::AnyChannelReceives(config->List()) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SPMORV_EXPORT void SPMORV_CDECL GetSPMORVPipe(char* buf) {
  if (buf == nullptr) return;
  try {
    const spmorv::TSPMORVConfig* config = TheConfig();
    if (config == nullptr) {
      buf[0] = '\0';
      return;
    }
    // The text is built in full before buf is touched, so an exception here leaves the caller's
    // bytes intact. The export receives no buffer length; this constant is the only limit passed
    // on, and the copy below adds the terminating null.
    const std::string text = spmorv::ChannelListText(config->List(), SPMORV_PIPE_BUFFER_SIZE);
    std::memcpy(buf, text.c_str(), text.size() + 1);
  } catch (...) {
    // The buffer is left as it was.
  }
}

}  // extern "C"
