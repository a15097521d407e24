#!/bin/bash
# Times one least-squares cycle of vqfit (structure factors + derivatives,
# then the normal-matrix accumulation) with bench_refine_cycle on two set-ups:
#   gen30: a generated structure of 30 atoms (C, N, O, H from the set-up
#          benchmark's SHELX generator through vqseteng), multipole model to
#          l = 4 on every atom (Pv and 24 P_lm, xyz, U), 50 000 reflections;
#   thpp:  the thpp data set as vqseteng sets it up (spherical atoms, xyz and
#          U, one scale factor; 14 205 reflections), with one cycle asked for.
# gen30 runs again with blocks of 256 rows (default 35).
# Each set-up runs with the BLAS threads left to OpenBLAS and with one thread
# (OPENBLAS_NUM_THREADS=1); /usr/bin/time -v gives the peak memory of the
# whole run.
#   bench/refine/run_cycle_bench.sh <build-dir> [nref] [natoms]
# (configure the build with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
nref=${2:-50000}
natoms=${3:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data"

run() {  # <label> <cid>
  for threads in default 1; do
    echo "== $1, OpenBLAS threads: $threads"
    if [ "$threads" = default ]; then
      /usr/bin/time -v "$build/bin/bench_refine_cycle" "$2" > bench.txt 2> time.txt || { cat time.txt; exit 1; }
    else
      OPENBLAS_NUM_THREADS=1 /usr/bin/time -v "$build/bin/bench_refine_cycle" "$2" > bench.txt 2> time.txt ||
        { cat time.txt; exit 1; }
    fi
    grep '^set-up:' time.txt
    grep -E '^(Benchmark|BM_)' bench.txt
    grep -E 'Elapsed \(wall|Maximum resident' time.txt
  done
}

# --- gen30
mkdir "$work/gen30"
cd "$work/gen30"
. "$here/multipole_setup.sh"
multipole_setup "$build" "$natoms" "$nref" 0.81
run "gen30: $natoms atoms, multipoles to l = 4, $nref reflections" BENCH
# The same with blocks of 256 rows (SIZE IREF_1 in the section).
sed -i 's/^ *MODULE \*VQFIT.*/&\nSIZE iref_1 256/' vq.mas
run "gen30 with blocks of 256 rows" BENCH

# --- thpp
mkdir "$work/thpp"
cd "$work/thpp"
cp "$top/tests/fixtures/thpp/thpp.ins" shelx.ins
cp "$top/tests/fixtures/thpp/thpp.hkl" shelx.hkl
"$build/bin/vqseteng" THPP shelx > setup.txt 2>&1 || { cat ERROR; exit 1; }
sed -i 's/cycle -10/cycle 1/' vq.mas
run "thpp: set-up of vqseteng, spherical atoms" THPP
