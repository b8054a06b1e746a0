// `morvhost channels`: the channel dialog without a display. The commands
// drive the same toolkit-free model as the dialog, so a new channel gets the
// dialog's defaults, a changed one its number rules, OK its refusals and
// the store's atomic save. KEY is a MORV.ini key; texts are UTF-8 here and
// GBK in the file.
//
//   list                     every channel: number, sides, name
//   show N                   channel N (its PipeNO), key by key
//   add [KEY=VALUE...]       a new channel, then as set
//   set N KEY=VALUE...       changes channel N
//   delete N                 removes channel N
#ifndef SPMORV_HOST_CHANNEL_COMMANDS_H_
#define SPMORV_HOST_CHANNEL_COMMANDS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "spmorv/host_abi.h"

namespace spmorv::host {

// Whether `words` (what follows "channels") change MORV.ini.
bool ChannelCommandEdits(const std::vector<std::string>& words);

// Runs the command on `ini_path`; `context` carries the service-running
// flag that OK reads. Results go to `out`, the dialog's messages and errors
// to `err`. Returns the exit status: 0 done, 1 refused by the dialog's rules
// or the save failed (nothing changed), 2 a wrong command or value.
int RunChannelCommand(const std::vector<std::string>& words, const std::string& ini_path,
                      const THostContext* context, std::FILE* out, std::FILE* err);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_CHANNEL_COMMANDS_H_
