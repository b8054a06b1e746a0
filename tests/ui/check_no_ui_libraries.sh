#!/usr/bin/env bash
# The plug-in loads no UI library: no Qt, X11, xcb, GL, fonts or D-Bus
# among what the loader brings in with it. Those come with the dialog
# module, which exports its one entry and nothing else.
set -euo pipefail
plugin="$1" module="$2"
ui=$(ldd "$plugin" | grep -Ei 'libQt|libX|libxcb|libGL|libEGL|libOpenGL|libfontconfig|libfreetype|libdbus|libxkb' || true)
if [ -n "$ui" ]; then
  echo "the plug-in loads UI libraries:"; echo "$ui"
  echo "0 passed, 1 failed"; exit 1
fi
exports=$(nm -D --defined-only "$module" | awk 'NF >= 3 {print $3}')
if [ "$exports" != "SpmorvUiModule" ]; then
  echo "the dialog module exports:"; echo "$exports"
  echo "0 passed, 1 failed"; exit 1
fi
echo "no UI library in the plug-in; the module exports its entry only"
