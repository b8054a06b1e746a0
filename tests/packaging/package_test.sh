#!/usr/bin/env bash
# The Debian packages on this machine: installs every .deb of PACKAGE_DIR
# (dpkg -i, as root), checks what they installed (the programs, the man
# page, the service user and folders, the unit's verify and its exposure),
# runs a short send-and-receive with the installed programs alone on the
# SQLite stand-ins, then removes and purges the packages and checks what is
# left. The packages are purged again on every exit path.
#
#   tests/packaging/package_test.sh PACKAGE_DIR
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SOURCE_ROOT="$(cd "$HERE/../.." && pwd)"
PACKAGE_DIR="$(cd "${1:?usage: package_test.sh PACKAGE_DIR}" && pwd)"
# The unit's exposure (systemd-analyze security --offline=yes) reached; a
# change that raises it fails here.
MAX_EXPOSURE=1.1

UNIT=/lib/systemd/system/morvhost.service
CONF_DIR=/etc/morvhost
STATE_DIRS=(/var/lib/morv /var/log/morv)

# shellcheck source=stand_in_run.sh
. "$HERE/stand_in_run.sh"

say() { printf '[package test] %s\n' "$*" >&2; }
fail() { printf '[package test] FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "needs root (dpkg -i)"
mapfile -t DEBS < <(ls "$PACKAGE_DIR"/*.deb 2>/dev/null)
[ "${#DEBS[@]}" -gt 0 ] || fail "no .deb in $PACKAGE_DIR"
PACKAGES=()
for deb in "${DEBS[@]}"; do PACKAGES+=("$(dpkg-deb -f "$deb" Package)"); done

package_installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }
# Known to dpkg: installed, or removed with its configuration kept.
known() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.[^n]'; }
for p in "${PACKAGES[@]}"; do
  ! known "$p" || fail "$p is already on this machine; this test would purge it"
done

WORK=""
# The databases made on the PostgreSQL server given, if any.
PG_DATABASES=()
pg() {
  psql -X -q -h "$MORV_PG_HOST" -p "$MORV_PG_PORT" -U "${MORV_PG_USER:-postgres}" -d postgres \
    -c "$1" >/dev/null
}
pg_string() {
  echo "DRIVER={PostgreSQL ANSI};Server=$MORV_PG_HOST;Port=$MORV_PG_PORT;Database=$1;UID=${MORV_PG_USER:-postgres};"
}
cleanup() {
  local status=$?
  stand_in_stop_sim
  local p
  for p in "${PACKAGES[@]}"; do
    if known "$p"; then dpkg --purge "$p" >/dev/null 2>&1 || true; fi
  done
  [ -n "$WORK" ] && rm -rf "$WORK"
  for db in "${PG_DATABASES[@]}"; do pg "drop database if exists $db" 2>/dev/null || true; done
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "installing ${PACKAGES[*]}"
dpkg -i "${DEBS[@]}" >/dev/null
for p in "${PACKAGES[@]}"; do package_installed "$p" || fail "$p is not installed after dpkg -i"; done
FILES=$(mktemp)
WORK=$(mktemp -d /tmp/morv-package-test.XXXXXX)
mv "$FILES" "$WORK/files"
dpkg -L "${PACKAGES[@]}" | sort -u >"$WORK/files"

# Every run below goes through a clean environment from /, so nothing of the
# build tree or of this shell can stand in for what the packages installed.
as_morv() { (cd / && runuser -u morv -- env -i PATH=/usr/bin:/bin ODBCSYSINI="$CONF_DIR" "$@"); }
installed() { as_morv "$@"; }

say "the programs and the man pages"
# morvhost --version once morvhost offers it; until then its --help.
if grep -q -- '--version' <<<"$(morvhost --help)"; then
  as_morv morvhost --version >/dev/null || fail "morvhost --version"
else
  as_morv morvhost --help >/dev/null || fail "morvhost --help"
fi
for program in morvhost morvseed morvsim; do
  man -w "$program" >/dev/null 2>&1 || fail "no man page for $program"
done
# The plug-in and the dialog module side by side, every library they need
# found; the plug-in itself needs no UI library.
plugin_dir=$(dirname "$(grep '/spmorv/libSPMORV.so$' "$WORK/files")")
for module in "$plugin_dir"/*.so; do
  ! ldd "$module" | grep -q 'not found' || fail "$module: $(ldd "$module" | grep 'not found')"
done
if package_installed spmorv-dialog; then
  [ -f "$plugin_dir/libSPMORVui.so" ] || fail "the dialog module is not beside the plug-in"
fi
! ldd "$plugin_dir/libSPMORV.so" | grep -q -E 'libQt|libX11|libGL' || fail "the installed plug-in links UI libraries"
while read -r path; do
  [ -f "$path" ] || continue
  ! grep -q -F "$SOURCE_ROOT" "$path" || fail "$path names the build tree $SOURCE_ROOT"
done <"$WORK/files"

say "the service user, its folders and the settings"
getent passwd morv >/dev/null || fail "no user morv"
for dir in "${STATE_DIRS[@]}"; do
  [ "$(stat -c '%U:%G %a' "$dir")" = "morv:morv 750" ] || fail "$dir: $(stat -c '%U:%G %a' "$dir")"
done
[ "$(stat -c '%U:%G %a' "$CONF_DIR/morvhost.conf")" = "root:morv 640" ] ||
  fail "$CONF_DIR/morvhost.conf: $(stat -c '%U:%G %a' "$CONF_DIR/morvhost.conf")"
settings=$(as_morv morvhost --settings "$CONF_DIR/morvhost.conf" settings) ||
  fail "the example settings file is refused"
lib=$(sed -n 's/^lib = //p' <<<"$settings")
[ -f "$lib" ] && [[ "$(realpath "$lib")" == /usr/lib/*/spmorv/libSPMORV.so ]] ||
  fail "morvhost's default plug-in is '$lib'"

say "the unit"
systemd-analyze verify "$UNIT" || fail "systemd-analyze verify $UNIT"
exposure=$(systemd-analyze security --offline=yes "$UNIT" 2>&1 |
  sed -n 's/.*Overall exposure level for morvhost.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security printed no exposure"
awk -v e="$exposure" -v m="$MAX_EXPOSURE" 'BEGIN { exit !(e <= m) }' ||
  fail "the unit's exposure is $exposure, above $MAX_EXPOSURE"
say "exposure $exposure"

say "send and receive with the installed programs on SQLite"
home="$WORK/home"
install -d -o morv -g morv -m 0750 "$home"
chmod 0755 "$WORK"
# Traced, for the system calls and socket families the unit allows.
STAND_IN_TRACE="$home/trace"
stand_in_run "$home" /usr/share/spmorv || fail "morvhost run did not send and receive everything"

say "the run stays inside the unit's system call filter and socket families"
# The names in the groups of the unit's SystemCallFilter lines: allowed by
# the plain lines, less those of the ~ lines.
syscalls_of() {
  local item
  for item in "$@"; do
    case "$item" in
      @*) systemd-analyze syscall-filter "$item" | sed '1d; s/#.*//; s/^ *//; /^$/d' |
            while read -r name; do syscalls_of "$name"; done ;;
      *) echo "$item" ;;
    esac
  done
}
# shellcheck disable=SC2046
syscalls_of $(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$UNIT") | sort -u >"$WORK/allowed"
# shellcheck disable=SC2046
syscalls_of $(sed -n 's/^SystemCallFilter=~//p' "$UNIT") | sort -u >"$WORK/denied"
sed -n 's/^[0-9]\+ \+\([a-z0-9_]\+\)(.*/\1/p' "$home/trace" | sort -u >"$WORK/used"
[ -s "$WORK/used" ] || fail "strace recorded no system call"
outside=$(comm -23 "$WORK/used" <(comm -23 "$WORK/allowed" "$WORK/denied") | tr '\n' ' ')
[ -z "$outside" ] || fail "morvhost makes system calls the unit refuses: $outside"
families=$(sed -n 's/^RestrictAddressFamilies=//p' "$UNIT")
for family in $(grep -o 'socket(AF_[A-Z0-9]*' "$home/trace" | sed 's/socket(//' | sort -u); do
  [[ " $families " == *" $family "* ]] || fail "morvhost opens $family sockets; the unit allows $families"
done

say "the run writes only its home and log folders"
# ProtectSystem=strict leaves the service those two (here both under the
# test's home), and its private /tmp, which goes with each stop: nothing of
# the service belongs there. Every attempt counts, failed or not.
{
  sed -n -E 's/^[0-9]+ +open(at)?\((AT_FDCWD, )?"([^"]*)", [^)]*O_(WRONLY|RDWR|CREAT).*/\3/p' "$home/trace"
  sed -n -E 's/^[0-9]+ +(rename|renameat2?|unlink|unlinkat|mkdir|mkdirat|rmdir|truncate|chmod|fchmodat|link|linkat|symlink|symlinkat)\((AT_FDCWD, )?"([^"]*)".*/\3/p' "$home/trace"
} | sort -u >"$WORK/written"
[ -s "$WORK/written" ] || fail "strace recorded no file written"
outside=$(grep -v -e "^$home/" -e '^/dev/null$' "$WORK/written" | tr '\n' ' ' || true)
[ -z "$outside" ] || fail "morvhost writes outside its home and log folders: $outside"

# The same on PostgreSQL when a server is given (./morv test starts one): the
# installed driver entries keep psqlODBC's CommLog off, so the run leaves no
# file in the shared /tmp.
if [ -n "${MORV_PG_HOST:-}" ] && [ -n "${MORV_PG_PORT:-}" ]; then
  say "send and receive on PostgreSQL, with nothing left in /tmp"
  PG_DATABASES=("morv_package_platform_$$" "morv_package_gateway_$$")
  for db in "${PG_DATABASES[@]}"; do pg "create database $db" || fail "create database $db"; done
  pg_home="$WORK/pg-home"
  install -d -o morv -g morv -m 0750 "$pg_home"
  STAND_IN_TRACE=""
  stand_in_run "$pg_home" /usr/share/spmorv "$(pg_string "${PG_DATABASES[0]}")" \
    "$(pg_string "${PG_DATABASES[1]}")" || fail "morvhost run on PostgreSQL did not send and receive everything"
  left=$(find /tmp -maxdepth 2 -user morv ! -path "$WORK*" 2>/dev/null | tr '\n' ' ')
  [ -z "$left" ] || fail "the run left files in /tmp: $left"
elif [ "${MORV_PG_REQUIRED:-}" = 1 ]; then
  fail "MORV_PG_REQUIRED=1 but no server given (MORV_PG_HOST, MORV_PG_PORT)"
fi

# The files of the given paths (one a line) that are still there; folders
# are shared with other packages and left to dpkg.
files_left() {
  local path
  while read -r path; do
    if [ ! -d "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then echo "$path"; fi
  done
}

say "removing: the configuration stays"
dpkg --remove "${PACKAGES[@]}" >/dev/null
for f in morvhost.conf odbcinst.ini odbc.ini; do
  [ -f "$CONF_DIR/$f" ] || fail "dpkg --remove took $CONF_DIR/$f"
done
left=$(grep -v "^$CONF_DIR" "$WORK/files" | files_left)
[ -z "$left" ] || fail "left after dpkg --remove: $left"

say "purging: nothing stays but the system user"
for p in "${PACKAGES[@]}"; do if known "$p"; then dpkg --purge "$p" >/dev/null; fi; done
for p in "${PACKAGES[@]}"; do ! known "$p" || fail "$p is still known to dpkg after purge"; done
left=$(files_left <"$WORK/files")
[ -z "$left" ] || fail "left after purge: $left"
for dir in "$CONF_DIR" "${STATE_DIRS[@]}"; do [ ! -e "$dir" ] || fail "left after purge: $dir"; done

say "passed"
