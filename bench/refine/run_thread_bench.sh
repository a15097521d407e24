#!/bin/bash
# The structure-factor pass of vqfit on 1, 2, 4 and 8 threads, with the
# accumulation of the normal matrix beside it, on two generated set-ups:
#   gen30:  30 atoms (C, N, O, H), multipoles to l = 4 on every atom, 984
#           parameters, 50 000 reflections (as run_cycle_bench.sh);
#   gen100: 100 atoms, multipoles to l = 4, 200 000 reflections.
# bench_refine_cycle's BM_cycle gives per cycle the seconds of the structure
# factors + derivatives (sf_deriv_s, wall clock), of weights and rows
# (wt_rows_s) and of matset (matset_s); /usr/bin/time -v the peak memory.
#   bench/refine/run_thread_bench.sh <build-dir>   (configured with -DVQ_BUILD_BENCH=ON)
# BENCH_FILTER: a benchmark filter in place of BM_cycle (e.g. "BM_cycle/(1|8)/64/").
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data" OPENBLAS_NUM_THREADS=1

. "$here/multipole_setup.sh"
setup() {  # <dir> <natoms> <nref> <smax>
  mkdir "$work/$1"
  cd "$work/$1"
  multipole_setup "$build" "$2" "$3" "$4"
}

run() {  # <label>
  echo "== $1 (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/time -v "$build/bin/bench_refine_cycle" BENCH --benchmark_filter="${BENCH_FILTER:-BM_cycle}" > bench.txt 2> time.txt ||
    { cat time.txt; exit 1; }
  grep '^set-up:' time.txt
  grep -E '^BM_cycle' bench.txt
  grep -E 'Maximum resident' time.txt
}

# One cycle of vqfit on 1 and on 8 threads: every file the same, the time
# table, elapsed time and date lines masked.
same_on_1_and_8() {
  for t in 1 8; do
    rm -rf "$work/fit$t"; cp -r . "$work/fit$t"
    (cd "$work/fit$t" && OMP_NUM_THREADS=$t "$build/bin/vqfit" BENCH > screen.txt 2>&1)
  done
  for f in "$work"/fit1/*; do
    n=$(basename "$f")
    mask='/^ | /d; /Elapsed CPU time/d; /[0-9][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]/d; /[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/d'
    cmp -s <(sed "$mask" "$f") <(sed "$mask" "$work/fit8/$n") || { echo "differs on 1 and 8 threads: $n"; exit 1; }
  done
  echo "vqfit on 1 and 8 threads: all $(ls "$work/fit1" | wc -l) files the same (times masked)"
}

setup gen30 30 50000 0.81
same_on_1_and_8
run "gen30: 30 atoms, multipoles to l = 4, 50 000 reflections"
setup gen100 100 200000 1.30
run "gen100: 100 atoms, multipoles to l = 4, 200 000 reflections"
