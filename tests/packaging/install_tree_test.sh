#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the programs, the plug-in (and the
# dialog module when it is built) in the project's own library folder, the
# headers, the man pages, the unit with its user and folders, the example
# settings; nothing that names the build or the source tree; and the
# installed programs alone run a short send-and-receive on SQLite.
#
#   tests/packaging/install_tree_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?usage: install_tree_test.sh BUILD_DIR SOURCE_DIR}" && pwd)"
SOURCE="$(cd "${2:?usage: install_tree_test.sh BUILD_DIR SOURCE_DIR}" && pwd)"
# shellcheck source=stand_in_run.sh
. "$HERE/stand_in_run.sh"

fail() { printf '[install tree] FAILED: %s\n' "$*" >&2; exit 1; }

WORK=$(mktemp -d /tmp/morv-install-tree.XXXXXX)
trap 'stand_in_stop_sim; rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null || fail "cmake --install"

must_have() {
  local path
  for path in "$@"; do [ -f "$PREFIX/$path" ] || fail "not installed: $path"; done
}
must_have bin/morvhost bin/morvseed bin/morvsim include/spmorv/spmorv.h include/spmorv/host_abi.h \
  etc/morvhost/morvhost.conf etc/morvhost/odbcinst.ini etc/morvhost/odbc.ini \
  lib/systemd/system/morvhost.service lib/sysusers.d/morvhost.conf lib/tmpfiles.d/morvhost.conf \
  share/doc/spmorv/HOST.md share/spmorv/demo/demo.seed
plugin=$(find "$PREFIX" -path '*/spmorv/libSPMORV.so')
[ -n "$plugin" ] || fail "no spmorv/libSPMORV.so under the prefix"
if [ -f "$BUILD/bin/libSPMORVui.so" ]; then
  [ -f "$(dirname "$plugin")/libSPMORVui.so" ] || fail "the dialog module is not beside $plugin"
fi
if [ -f "$BUILD/man/morvhost.1.gz" ]; then
  for program in morvhost morvseed morvsim; do must_have "share/man/man1/$program.1.gz"; done
  # The page is made from --help: every option of the one is in the other.
  page=$(zcat "$PREFIX/share/man/man1/morvhost.1.gz" | sed 's/\\-/-/g')
  for option in $("$PREFIX/bin/morvhost" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -F -- "$option" <<<"$page" || fail "morvhost(1) lacks $option of --help"
  done
fi

# Nothing installed leads back into the build or the source tree: no run
# path of a program or library, no line of a text file.
while read -r path; do
  if [ "$(head -c 4 "$path" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    ! readelf -d "$path" | grep -E 'R(UN)?PATH' | grep -q -e "$BUILD" -e "$SOURCE" ||
      fail "$path has a run path into the build or source tree"
  elif grep -q -I -F -e "$BUILD" -e "$SOURCE" "$path"; then
    fail "$path names the build or source tree"
  fi
done < <(find "$PREFIX" -type f)

installed() { (cd / && env -i PATH="$PREFIX/bin:/usr/bin:/bin" ODBCSYSINI="$PREFIX/etc/morvhost" "$@"); }
lib=$(installed morvhost settings | sed -n 's/^lib = //p')
[ "$(realpath "$lib")" = "$(realpath "$plugin")" ] || fail "the installed morvhost's plug-in is '$lib'"
stand_in_run "$WORK/home" "$PREFIX/share/spmorv" || fail "the installed programs did not send and receive everything"
