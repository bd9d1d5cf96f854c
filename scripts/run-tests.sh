#!/usr/bin/env bash
# Runs every test: the normal build, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threading suites
# (names ending in "Threads") under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarn-ccache}

configure() {  # <dir> <extra cmake args...>
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
}

echo "== build and test =="
# Warnings fail the normal build only: with sanitizers this compiler warns
# falsely inside the standard library.
configure build -DTARN_WERROR=ON
(cd build && ctest -j"$JOBS" --output-on-failure)

echo "== AddressSanitizer and UndefinedBehaviorSanitizer =="
# Built with clang and instrumented for libFuzzer, so this one build also
# serves the fuzz targets (scripts/run-fuzz.sh build-asan).
configure build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN_FUZZ=ON \
  -DTARN_WERROR=OFF -DTARN_SANITIZE=address,undefined -DTARN_BUILD_BENCH=OFF
# Out-of-memory paths are tested with impossible sizes: the allocator must
# return null for them as the system's does, not abort.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/../scripts/lsan.supp" \
  ctest -j"$JOBS" --output-on-failure)

echo "== ThreadSanitizer =="
configure build-tsan -DTARN_WERROR=OFF -DTARN_SANITIZE=thread -DTARN_BUILD_BENCH=OFF
# Some kernels randomise mappings more widely than this compiler's TSan runtime
# accepts; setarch -R keeps the layout it expects.
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R ctest -j"$JOBS" --output-on-failure -R 'Threads\.')

# The main job, as the README runs it.
build/bin/tarn50 -NOWINDOW -EXIT
echo "all tests passed"
