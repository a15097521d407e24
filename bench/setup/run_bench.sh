#!/bin/sh
# Times vqseteng on a generated SHELX structure with 10^6 reflections.
#   bench/setup/run_bench.sh <build-dir> [nref] [natoms]
# (configure the build with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_setup_gen" "$work" "${2:-1000000}" "${3:-200}"
cd "$work"
VQ_DATADIR="$here/../../data" /usr/bin/time -v "$build/bin/vqseteng" BENCH shelx nosort > screen.txt 2> time.txt || { cat ERROR; exit 1; }
grep -E "Elapsed \(wall|Maximum resident|User time|System time" time.txt
wc -l vq.hkl vq.inp vq.mas
