#!/usr/bin/env bash
# Builds the suite with its tests and runs them all: first the normal
# (Release) build in build/, then the same tests built with AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan/, where any out-of-bounds
# access, leak or undefined behaviour fails the test that caused it.
# The long tests (corpus runs and whole-program chains, files
# tests/*/test_long_*.cpp) run in the normal build only.
# VQ_SKIP_SANITIZE=1 leaves the second pass out (quick local runs).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${VQ_SKIP_SANITIZE:-0}" != 1 ]; then
  # -O1 keeps the instrumented tests fast without the compile time of -O2.
  cmake -S . -B build-asan -DVQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '_test_long_'
fi
