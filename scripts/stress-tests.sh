#!/usr/bin/env bash
# Runs tests beside a busy loop on every core, as they run on a loaded CI
# machine: a test that races with a thread or waits on the real clock fails
# here first.
#
#   scripts/stress-tests.sh [-B build-dir] [-n rounds] [-c busy-loops] [-j jobs] [SUITE...]
#
# Without a suite, the whole `ctest` runs `rounds` times in a row (3 unless
# given). With suites (their names, as `TransportPlay` or `PreviewCtl`), each
# runs `rounds` times (50 unless given). Stops at the first failure and exits
# with its code. The busy loops (one per core unless -c says otherwise) end
# with the script.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build
ROUNDS=
BUSY=$(nproc)
JOBS=$(nproc)
while getopts "B:n:c:j:" opt; do
  case $opt in
    B) BUILD=$OPTARG ;;
    n) ROUNDS=$OPTARG ;;
    c) BUSY=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ -d "$BUILD" ]] || { echo "no build folder $BUILD" >&2; exit 2; }

BUSY_PIDS=()
stop_busy() {
  for pid in "${BUSY_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${BUSY_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for _ in $(seq "$BUSY"); do
  bash -c 'while :; do :; done' &
  BUSY_PIDS+=($!)
done
echo "== $BUSY busy loops running =="

if [[ $# -eq 0 ]]; then
  ROUNDS=${ROUNDS:-3}
  for round in $(seq "$ROUNDS"); do
    echo "== whole suite, round $round of $ROUNDS =="
    (cd "$BUILD" && ctest -j"$JOBS" --output-on-failure)
  done
else
  ROUNDS=${ROUNDS:-50}
  for suite in "$@"; do
    echo "== $suite, $ROUNDS times =="
    # ctest lists one test per suite, named "Suite.*".
    (cd "$BUILD" && ctest -j"$JOBS" --output-on-failure --no-tests=error -R "^${suite}\\.\\*\$" \
      --repeat until-fail:"$ROUNDS")
  done
fi
echo "== no failure =="
