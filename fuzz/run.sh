#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them:
#   fuzz/run.sh TARGET SECONDS   one target (see fuzz/targets.cmake)
#   fuzz/run.sh all SECONDS      every target, one after the other
# The growing corpus goes to fuzz/corpus-run/<target>/ (not committed; the
# seeds in fuzz/corpus/<target>/ are only read). A crash input is saved in
# fuzz/corpus-run/crashes/<target>/ and the run reports it; copy it to
# tests/reliability/inputs/<target>/ to keep it as a regression test.
# Extra libFuzzer options may be given in FUZZ_ARGS.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${VARNOLT_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=$(nproc 2>/dev/null || echo 2)

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 64
fi

mapfile -t known < <(sed -n '/^set(VARNOLT_FUZZ_TARGETS/,/^)/{/^set(\|^)/d;s/^ *\([a-z0-9_]*\).*/\1/p}' \
  fuzz/targets.cmake)
if [ "$1" = all ]; then
  targets=("${known[@]}")
elif printf '%s\n' "${known[@]}" | grep -qx "$1"; then
  targets=("$1")
else
  echo "unknown target '$1'; known: ${known[*]}" >&2
  exit 64
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOLT_FUZZ=ON -DVARNOLT_BUILD_APP=OFF -DVARNOLT_BUILD_TESTS=OFF -DVARNOLT_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]/#/fuzz_}"

failed=()
summary=()
for t in "${targets[@]}"; do
  corpus=fuzz/corpus-run/$t
  crashes=fuzz/corpus-run/crashes/$t
  log=fuzz/corpus-run/$t.log
  mkdir -p "$corpus" "$crashes"
  echo "== $t: $2 s"
  status=0
  # shellcheck disable=SC2086
  "$BUILD/fuzz/fuzz_$t" "$corpus" "fuzz/corpus/$t" -max_total_time="$2" -timeout=25 \
    -rss_limit_mb=2560 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$crashes/" ${FUZZ_ARGS:-} \
    2>"$log" || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  tail -n 3 "$log"
  if [ $status -ne 0 ]; then
    failed+=("$t")
    summary+=("$t: FAILED after ${execs:-?} executions (exit $status), see $log and $crashes/")
  else
    summary+=("$t: ${execs:-?} executions in $2 s, no crash")
  fi
done

echo
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
