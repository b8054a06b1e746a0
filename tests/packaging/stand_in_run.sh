# shellcheck shell=bash
# A short send-and-receive on the stand-ins, with installed programs only;
# sourced by the package and install tree tests. The caller defines
# `installed COMMAND...`, which runs an installed program in a clean
# environment (its PATH and ODBCSYSINI), and may set STAND_IN_TRACE to a file
# for an strace of morvhost.
#
#   stand_in_run HOME DATA [PLATFORM GATEWAY]
#     HOME: an empty folder the programs may write; DATA: the installed
#     share/spmorv; PLATFORM, GATEWAY: connection strings of two empty
#     databases (default: SQLite files in HOME)

STAND_IN_PARTS=9    # parts of the messages in demo/demo.seed
STAND_IN_UPLINKS=8  # lines of demo/uplinks.txt
STAND_IN_TRACE=""
STAND_IN_SIM_PID=""

stand_in_stop_sim() {
  [ -n "$STAND_IN_SIM_PID" ] || return 0
  kill "$STAND_IN_SIM_PID" 2>/dev/null || true
  wait "$STAND_IN_SIM_PID" 2>/dev/null || true
  STAND_IN_SIM_PID=""
}

# Returns non-zero, with the programs' output on standard error, when the
# run did not send and receive everything.
stand_in_run() {
  local home="$1" data="$2" trace=()
  local platform="${3:-DRIVER={SQLite3\};Database=$home/platform.db;Timeout=5000;JournalMode=WAL;SyncPragma=NORMAL;}"
  local gateway="${4:-DRIVER={SQLite3\};Database=$home/gateway.db;Timeout=5000;JournalMode=WAL;SyncPragma=NORMAL;}"
  installed mkdir -p "$home/log"
  installed morvseed --platform "$platform" --gateway "$gateway" --create --ini "$home/MORV.ini" \
    "$data/seed/routing.seed" "$data/demo/demo.seed" >"$home/morvseed.out" 2>&1 ||
    { cat "$home/morvseed.out" >&2; return 1; }
  installed morvsim --gateway "$gateway" --interval 200 \
    --uplinks "$data/demo/uplinks.txt" --duration 90 >"$home/morvsim.out" 2>&1 &
  STAND_IN_SIM_PID=$!
  [ -n "$STAND_IN_TRACE" ] && trace=(strace -f -qq -s 4096 -o "$STAND_IN_TRACE")
  local status=0
  installed "${trace[@]}" morvhost --home "$home" --log-dir "$home/log" --platform "$platform" \
    run --until-sent "$STAND_IN_PARTS" --until-up "$STAND_IN_UPLINKS" --seconds 60 \
    >"$home/morvhost.out" 2>&1 || status=$?
  stand_in_stop_sim
  if [ "$status" != 0 ]; then
    cat "$home/morvhost.out" "$home/morvsim.out" >&2
    return 1
  fi
  ls "$home/log"/*.log >/dev/null 2>&1 || { echo "no service log in $home/log" >&2; return 1; }
}
