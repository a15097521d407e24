#!/usr/bin/env bash
# Builds the suite with its tests and runs them all: first the normal
# (Release) build in build/, then the same tests built with AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan/, where any out-of-bounds
# access, leak or undefined behaviour fails the test that caused it.
# The long tests (corpus runs and whole-program chains, files
# tests/*/test_long_*.cpp) run in the normal build only.
# VQ_SKIP_SANITIZE=1 leaves the second pass out (quick local runs); JOBS sets
# the parallel jobs (default: the cores this process may use).
# VQ_THREAD_SANITIZE=1 adds a third pass: the tests that run code on several
# threads (label `threads`) built with ThreadSanitizer in build-tsan/, with
# the programs they run; any data race they meet fails the pass.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --tests
jobs=${JOBS:-$(nproc)}
# Both passes compile the GoogleTest headers once for all tests; with ccache
# such compiles are cached only under these settings.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
# VQ_BUILD_TESTS=ON: a build/ configured by the README's first command
# (programs only) gets its tests here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=ON -DVQ_TEST_PCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${VQ_SKIP_SANITIZE:-0}" != 1 ]; then
  # -O1 keeps the instrumented tests fast without the compile time of -O2;
  # the long tests are not even built here.
  cmake -S . -B build-asan -DVQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DVQ_BUILD_TESTS=ON -DVQ_TEST_PCH=ON -DVQ_LONG_TESTS=OFF
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '_test_long_'
fi

if [ "${VQ_THREAD_SANITIZE:-0}" = 1 ]; then
  cmake -S . -B build-tsan -DVQ_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DVQ_BUILD_TESTS=ON -DVQ_TEST_PCH=ON -DVQ_LONG_TESTS=OFF
  cmake --build build-tsan -j"$jobs" --target vq_threads_tests
  # The reports go to files, so that a race in a program a test runs fails
  # the pass even where the test does not look at the program's status.
  reports=build-tsan/tsan-reports
  rm -rf "$reports" && mkdir -p "$reports"
  status=0
  TSAN_OPTIONS="halt_on_error=1:log_path=$PWD/$reports/report" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads || status=$?
  if compgen -G "$reports/report.*" >/dev/null; then
    cat "$reports"/report.*
    echo "ThreadSanitizer reported a data race (the reports above, in $reports)" >&2
    exit 1
  fi
  exit "$status"
fi
