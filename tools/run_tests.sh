#!/usr/bin/env bash
# Builds and runs the test suite three times: an optimised build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs="${VELUNOR_JOBS:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNOR_SANITIZE=ON \
      -DVELUNOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize &&
 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
 ctest --output-on-failure -j"$jobs" -LE no_sanitize)

cmake -S . -B build-thread-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNOR_SANITIZE_THREAD=ON \
      -DVELUNOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-thread-sanitize -j"$jobs"
(cd build-thread-sanitize &&
 TSAN_OPTIONS="suppressions=$PWD/../tools/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
 ctest --output-on-failure -j"$jobs" -LE no_sanitize)
