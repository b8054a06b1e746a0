#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: first its regression inputs
# (tests/fuzz/regressions/<target>/), then a campaign over a copy of its
# corpus (tests/fuzz/corpus/<target>/), so the committed corpus never grows
# by itself. A crash leaves its input under <build>/artifacts/<target>/;
# keep it as a regression input. Inputs of the faults listed in
# known_faults.txt must still fail (a fixed one is reported), and their
# targets' campaigns wait for the fix.
#
#   run_fuzzers.sh BUILD_DIR runs N       each target for N inputs
#   run_fuzzers.sh BUILD_DIR seconds S    each target for S seconds
#   run_fuzzers.sh BUILD_DIR regressions  the regression inputs only
# A fourth argument names one target.
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:?build folder}"
MODE="${2:-runs}"
AMOUNT="${3:-20000}"
ONLY="${4:-}"
BIN="$BUILD/fuzzers"
KNOWN="$HERE/known_faults.txt"

# Files saved once per input (MORV.ini is flushed to disk) go to memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ODBCSYSINI="${ODBCSYSINI:-$HERE/../../sim/odbc}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

say() { printf '[fuzz] %s\n' "$*" >&2; }

known_inputs() { grep -v '^#' "$KNOWN" 2>/dev/null | awk -v t="$1" 'index($1, t "/") == 1 { print substr($1, length(t) + 2) }'; }

failed=0
run_target() {
  local t="$1" exe="$BIN/$1" known regress=() f name
  known=$(known_inputs "$t")
  for f in "$HERE/regressions/$t"/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    if grep -qxF "$name" <<<"$known"; then
      if "$exe" -runs=1 "$f" >/dev/null 2>&1; then
        say "$t: known fault $name passes now: remove it from known_faults.txt"
        failed=1
      else
        say "$t: known fault $name still fails (as listed)"
      fi
    else
      regress+=("$f")
    fi
  done
  if [ ${#regress[@]} -gt 0 ]; then
    if ! "$exe" -runs=1 "${regress[@]}" >"$BUILD/logs/$t.regressions.log" 2>&1; then
      say "$t: a regression input fails again, see $BUILD/logs/$t.regressions.log"
      failed=1
      return
    fi
    say "$t: ${#regress[@]} regression inputs pass"
  fi
  [ "$MODE" = regressions ] && return
  if [ -n "$known" ]; then
    say "$t: campaign left out while its known faults stand"
    return
  fi

  local work limit
  work=$(mktemp -d "${TMPDIR:-/tmp}/morv-corpus.XXXXXX")
  cp "$HERE/corpus/$t"/* "$work"/ 2>/dev/null || true
  case "$MODE" in
    runs) limit=(-runs="$AMOUNT") ;;
    seconds) limit=(-max_total_time="$AMOUNT") ;;
    *) say "unknown mode $MODE"; exit 2 ;;
  esac
  mkdir -p "$BUILD/artifacts/$t"
  local dict=()
  [ -f "$HERE/dict/$t.dict" ] && dict=(-dict="$HERE/dict/$t.dict")
  local start=$SECONDS
  if "$exe" "${limit[@]}" "${dict[@]}" -max_len=4096 -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$BUILD/artifacts/$t/" "$work" >"$BUILD/logs/$t.log" 2>&1; then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/logs/$t.log" | grep -o '[0-9]*$')
    say "$t: clean, ${runs:-?} inputs in $((SECONDS - start)) s"
  else
    say "$t: FAILED, see $BUILD/logs/$t.log; the input is in $BUILD/artifacts/$t/"
    grep -m2 -A1 'PROPERTY BROKEN\|ERROR: ' "$BUILD/logs/$t.log" >&2
    failed=1
  fi
  rm -rf "$work"
}

mkdir -p "$BUILD/logs"
for exe in "$BIN"/*_fuzz; do
  t=$(basename "$exe")
  [ -n "$ONLY" ] && [ "$t" != "$ONLY" ] && continue
  run_target "$t"
done
exit $failed
