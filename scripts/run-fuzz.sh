#!/usr/bin/env bash
# Runs every libFuzzer target of a build configured with -DTARN_FUZZ=ON
# (clang, address and undefined sanitizers): first the inputs that once
# crashed a target (tests/fuzz/regressions/<target>/) and its seeds, then a
# bounded fuzzing run from the seeds. A target that fails stops the script
# with a non-zero status; the input that made it fail is kept under
# <build-dir>/fuzz/artifacts/ and copied into tests/fuzz/regressions/<target>/,
# so it runs every time from then on once committed.
#
#   scripts/run-fuzz.sh <build-dir>
#
# TARN_FUZZ_TOTAL: fuzzing time shared out among the targets (default 150 s,
# at most 35 s and at least 3 s each, so more targets do not grow the run
# until there are more than 50 of them); TARN_FUZZ_SECONDS: a fixed time per target instead;
# TARN_FUZZ_JOBS: targets run at once (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:?usage: scripts/run-fuzz.sh <build-dir>}
BUILD=$(cd "$BUILD" && pwd)
JOBS=${TARN_FUZZ_JOBS:-2}
FUZZ_DIR=$ROOT/tests/fuzz

cmake --build "$BUILD" --target fuzz_all >/dev/null
mapfile -t TARGETS < <(find "$BUILD/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x ! -name fuzz_seed_maker -printf '%f\n' | sed 's/^fuzz_//' | sort)
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "no fuzz targets in $BUILD/fuzz: configure with -DTARN_FUZZ=ON" >&2
  exit 1
fi

if [ -n "${TARN_FUZZ_SECONDS:-}" ]; then
  SECONDS_EACH=$TARN_FUZZ_SECONDS
else
  SECONDS_EACH=$(( ${TARN_FUZZ_TOTAL:-150} / ${#TARGETS[@]} ))
  [ "$SECONDS_EACH" -gt 35 ] && SECONDS_EACH=35
  [ "$SECONDS_EACH" -lt 3 ] && SECONDS_EACH=3
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarn-fuzz-run.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ARTIFACTS=$BUILD/fuzz/artifacts
mkdir -p "$ARTIFACTS"

# Sizes the code refuses are tried on purpose: the allocator must return
# null for them, as the system's does. Leaks count as failures.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets write each input to a scratch file: memory-backed folders run
# them about three times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# run_target <name>: regression inputs and seeds once, then fuzzing. Writes
# its summary to $WORK/<name>.result.
run_target() {
  local name=$1 bin=$BUILD/fuzz/fuzz_$1 log=$WORK/$1.log
  local seeds=$FUZZ_DIR/corpus/$1 regressions=$FUZZ_DIR/regressions/$1
  local grown=$WORK/$1.corpus
  mkdir -p "$grown" "$seeds" "$regressions"
  local start=$(date +%s) status=0
  # Each known input once: -runs=0 only loads (and so runs) the corpus.
  "$bin" -runs=0 -timeout=10 -artifact_prefix="$ARTIFACTS/$1-" "$regressions" "$seeds" >"$log" 2>&1 || status=$?
  if [ $status -eq 0 ]; then
    "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$ARTIFACTS/$1-" -print_final_stats=1 "$grown" "$seeds" "$regressions" >>"$log" 2>&1 || status=$?
  fi
  local took=$(($(date +%s) - start))
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ $status -ne 0 ]; then
    local found
    found=$(grep -o "Test unit written to [^ ]*" "$log" | tail -1 | sed 's/Test unit written to //' || true)
    if [ -n "$found" ] && [ -f "$found" ]; then
      cp "$found" "$regressions/"
    fi
    echo "FAIL $name after ${took}s; input: ${found:-see log}; kept in tests/fuzz/regressions/$name/" >"$WORK/$1.result"
    tail -40 "$log" >>"$WORK/$1.result"
  else
    echo "ok   $name: ${took}s, ${runs:-?} inputs" >"$WORK/$1.result"
  fi
  return $status
}

echo "== fuzzing ${#TARGETS[@]} targets, ${SECONDS_EACH}s each, $JOBS at a time =="
failed=0
running=0
declare -A PIDS
for t in "${TARGETS[@]}"; do
  run_target "$t" &
  PIDS[$t]=$!
  running=$((running + 1))
  if [ $running -ge "$JOBS" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
for t in "${TARGETS[@]}"; do cat "$WORK/$t.result"; done
if [ $failed -ne 0 ]; then
  echo "fuzzing found failures: the inputs are in tests/fuzz/regressions/ and $ARTIFACTS" >&2
  exit 1
fi
echo "fuzzing passed"
