#!/usr/bin/env bash
# Runs every test: one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings fail it) runs the whole suite, the
# program's main job and a bounded run of every fuzz target; a second build,
# with g++ and ThreadSanitizer (warnings fail it too), runs the threading
# suites (names ending in "Threads"); a third, plain (-O1, no sanitizers) and
# holding only the program, its plug-ins and the tests that drive it, runs
# those on the display. Each stage prints its wall and CPU time; docs/ci.md
# gives the budget.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarn-ccache}

# CPU seconds (user, system) of the finished children of this shell. `times`
# must run in this shell itself: in a subshell it would count only the
# subshell's children.
CPU_FILE=$(mktemp)
trap 'rm -f "$CPU_FILE"' EXIT
child_cpu() {
  times >"$CPU_FILE"
  read -r CPU_USER CPU_SYS <<<"$(awk 'NR == 2 {
    n = split($1 " " $2, f, " ")
    for (i = 1; i <= n; i++) { split(f[i], p, /[ms]/); t[i] = p[1] * 60 + p[2] }
    printf "%.1f %.1f\n", t[1], t[2]
  }' "$CPU_FILE")"
}

# stage <title> <command...>: runs the command, then prints its times.
stage() {
  local title=$1
  shift
  echo "== $title =="
  local u0 s0 u1 s1 t0 t1
  child_cpu
  u0=$CPU_USER s0=$CPU_SYS
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  child_cpu
  u1=$CPU_USER s1=$CPU_SYS
  awk -v t="$title" -v w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') \
    -v u=$(awk -v a="$u0" -v b="$u1" 'BEGIN { print b - a }') -v s=$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }') \
    'BEGIN { printf "-- %s: %.0f s wall, %.1f CPU-min (user %.1f, sys %.1f)\n", t, w, (u + s) / 60, u / 60, s / 60 }'
}

# CI's sanitized builds carry no debug information: reports still name each
# frame's function, and the builds take a seventh less. A developer's own
# sanitizer build keeps line tables (TARN_SANITIZE_OPT's default).
CI_SANITIZE_OPT=(-DTARN_SANITIZE_OPT="-O1 -g0" -DTARN_SANITIZE_TEST_OPT="-O0 -g0")
# g++'s -Og compiles the thread build a seventh cheaper than -O1, and its
# tests take no longer.
CI_TSAN_OPT=(-DTARN_SANITIZE_OPT="-Og -g0" -DTARN_SANITIZE_TEST_OPT="-O0 -g0")
# The tests' own code (test programs, fixtures, benchmarks, fuzz harnesses)
# is checked for memory errors only: undefined-behaviour checks were a third
# of its compile, and the code under test keeps them.
CI_SANITIZE_TEST=(-DTARN_SANITIZE_TEST=address)
# Undefined behaviour stops the program with a trap rather than a report:
# its checks then compile in far less time (docs/ci.md). AddressSanitizer
# prints the trap's stack (handle_sigill below); a build without
# TARN_SANITIZE_TRAP names the fault.
CI_SANITIZE_TRAP=(-DTARN_SANITIZE_TRAP=undefined)

build() {  # <dir> <extra cmake args...>
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_UNITY=ON "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
}

# Out-of-memory paths are tested with impossible sizes: the allocator must
# return null for them as the system's does, not abort.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:handle_sigill=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp
asan_tests() { (cd build-asan && ctest -j"$JOBS" --output-on-failure); }

# Tests make and remove thousands of temporary files: a memory-backed folder
# spares the disk's journal that work, when it has room for them (2 GB; a
# container's small /dev/shm is passed over). Removed when the run ends.
shm_free_kb() { df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }'; }
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm && "$(shm_free_kb)" -ge 2000000 ]]; then
  TEST_TMP=$(mktemp -d /dev/shm/tarn-tests.XXXXXX)
  trap 'rm -f "$CPU_FILE"; rm -rf "$TEST_TMP"' EXIT
  export TMPDIR=$TEST_TMP
fi

# Some kernels randomise mappings more widely than this compiler's TSan runtime
# accepts; setarch -R keeps the layout it expects.
tsan_tests() {
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R ctest -j"$JOBS" --output-on-failure --no-tests=error -R 'Threads\.')
}

t_start=$(date +%s)

# The one full build: sanitizers on, warnings fail it, benchmarks compiled
# so their warnings count too. Built with clang and instrumented for
# libFuzzer, so it also serves the fuzz targets (scripts/run-fuzz.sh).
stage "build: AddressSanitizer + UndefinedBehaviorSanitizer (clang), warnings as errors" \
  build build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN_FUZZ=ON \
  -DTARN_WERROR=ON -DTARN_SANITIZE=address,undefined -DTARN_BUILD_BENCH=ON "${CI_SANITIZE_OPT[@]}" "${CI_SANITIZE_TEST[@]}" "${CI_SANITIZE_TRAP[@]}"
stage "tests: AddressSanitizer + UndefinedBehaviorSanitizer" asan_tests
# The main job, as the README runs it.
stage "main job" build-asan/bin/tarn50 -NOWINDOW -OPEN:build-asan/demo/demo.trn -RENDERAS:build-asan/demo/demo.wav
if [[ -f scripts/run-fuzz.sh ]]; then
  stage "fuzz targets" bash scripts/run-fuzz.sh build-asan
fi

# The libraries and only the test programs that hold *Threads suites, with
# g++, the compiler of the README's build: its warnings fail this build.
stage "build: ThreadSanitizer (g++), warnings as errors" \
  build build-tsan -DTARN_WERROR=ON -DTARN_SANITIZE=thread -DTARN_BUILD_BENCH=OFF -DTARN_THREADS_TESTS_ONLY=ON \
  "${CI_TSAN_OPT[@]}"
stage "tests: ThreadSanitizer (*Threads suites)" tsan_tests

# The program on the display: a sanitized program needs half a minute to its
# first frame on a loaded machine, so the tests that start it (files named
# program_*_test.cpp) run in a plain build of the program and its plug-ins.
# One at a time: they share the display and look at its whole screen.
program_tests() {
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "no display: the program's tests are not run"
    return 0
  fi
  # A display of their own when CI gives one (.ci/run).
  (cd build-plain && DISPLAY="${PROGRAM_TESTS_DISPLAY:-$DISPLAY}" ctest -j1 --output-on-failure --no-tests=error)
}
stage "build: plain -O1 (the program, its plug-ins and the tests that drive it)" \
  build build-plain -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DTARN_BUILD_BENCH=OFF -DTARN_TEST_PCH=OFF \
  -DTARN_PROGRAM_TESTS_ONLY=ON
stage "tests: the program on the display" program_tests

child_cpu
u=$CPU_USER s=$CPU_SYS
awk -v w="$(($(date +%s) - t_start))" -v u="$u" -v s="$s" \
  'BEGIN { printf "== total: %d s wall, %.1f CPU-min (user %.1f, sys %.1f) ==\n", w, (u + s) / 60, u / 60, s / 60 }'
echo "all tests passed"
