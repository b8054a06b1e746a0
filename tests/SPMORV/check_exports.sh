#!/usr/bin/env bash
# The plug-in's dynamic symbol table defines exactly the 19 exports.
set -euo pipefail
lib="$1"
expected="CheckSPMORVVersion EndSPMORVReceiveThread FreeSPMORVReceiveThread FreeSPMORVSendThread
FreeSPMORVSendThreadStartingThread GetSPMORVFailCount GetSPMORVPipe GetSPMORVSendCount
GetSPMORVUpCount GetSPMORVVersion SPMORVReceiveThreadIsRun SPMORVSendThreadIsRun
SPMORVSendThreadIsStarting SPMORVSet SPMORVUseReceive SPMORVUseSend StartSPMORVReceiveThread
StartSPMORVSendThread StopSPMORVSendThread"
# Every defined dynamic symbol, whatever its kind.
actual=$(nm -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort)
want=$(echo $expected | tr ' ' '\n' | sort)
if [ "$actual" != "$want" ]; then
  echo "exports differ:"; diff <(echo "$want") <(echo "$actual") || true
  echo "0 passed, 1 failed"; exit 1
fi
echo "19 exports, nothing else"
