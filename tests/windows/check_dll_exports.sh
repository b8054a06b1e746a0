#!/usr/bin/env bash
# SPMORV.dll's export directory, read from the file: the name SPMORV.dll,
# exactly the 19 exports, undecorated, each at its ordinal, and no DLL
# imported but the system's own.
set -euo pipefail
dll="$1"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
expected="FreeSPMORVReceiveThread EndSPMORVReceiveThread GetSPMORVFailCount GetSPMORVUpCount
SPMORVReceiveThreadIsRun StartSPMORVReceiveThread FreeSPMORVSendThread StopSPMORVSendThread
GetSPMORVSendCount SPMORVSendThreadIsRun FreeSPMORVSendThreadStartingThread
SPMORVSendThreadIsStarting StartSPMORVSendThread GetSPMORVVersion CheckSPMORVVersion
GetSPMORVPipe SPMORVUseReceive SPMORVUseSend SPMORVSet"
system_dlls="ADVAPI32.dll GDI32.dll KERNEL32.dll msvcrt.dll ODBC32.dll SHELL32.dll USER32.dll WS2_32.dll"

dump=$("$objdump" -p "$dll")
failures=0
fail() { echo "$dll: $*"; failures=$((failures + 1)); }

name=$(awk '/^Name[ \t]/ {print $NF; exit}' <<<"$dump")
[ "$name" = "SPMORV.dll" ] || fail "the export directory is named '$name', not SPMORV.dll"
base=$(awk '/^Ordinal Base/ {print $NF; exit}' <<<"$dump")
[ "$base" = "1" ] || fail "the ordinal base is '$base', not 1"

# The name pointer table: "[index] Name", the ordinal being index + base.
actual=$(awk -v base="$base" '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
              on && /^\t\[ *[0-9]+\] / {gsub(/[][]/, " "); print $1 + base, $2; next}
              on && !/^\t/ {on = 0}' <<<"$dump" | sort -n)
want=$(echo $expected | tr ' ' '\n' | awk '{print NR, $1}')
if [ "$actual" != "$want" ]; then
  fail "exports differ (ordinal name):"
  diff <(echo "$want") <(echo "$actual") || true
fi

for imported in $(awk '/DLL Name:/ {print $3}' <<<"$dump"); do
  case " $system_dlls " in
    *" $imported "*) ;;
    *) fail "imports $imported, which is not a system DLL" ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "SPMORV.dll: 19 exports at ordinals 1-19, system DLLs only"
