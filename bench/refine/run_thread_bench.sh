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
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data" OPENBLAS_NUM_THREADS=1

setup() {  # <dir> <natoms> <nref> <smax>
  mkdir "$work/$1"
  cd "$work/$1"
  "$build/bin/bench_setup_gen" . 1000 "$2" > /dev/null
  "$build/bin/vqseteng" BENCH shelx nosort > setup.txt 2>&1 || { cat ERROR; exit 1; }
  awk '
    /^ATOM +ATOM0/ { atom = 1; print; next }
    /^END ATOM/ { atom = 0 }
    atom && /^H\(/ { sub(/  1  4   4   2  NO/, "  1  4   4   4  NO") }
    /^KEY / { key = 1; print; next }
    /^END KEY/ { key = 0 }
    key && /^[A-Z][A-Za-z0-9()]* +[01][01][01] / && $1 != "KAPPA" && $1 != "EXTCN" && $1 != "OVTHP" && $1 != "SCALE" {
      u = $1 ~ /^H\(/ ? "100000" : "111111"
      printf "%-8s111 %s 0000000000 000000000000000 10 111 11111 1111111 111111111\n", $1, u; next }
    /^SELECT +cycle/ { sub(/cycle +-?[0-9]+/, "cycle 1") }
    /^SELECT +\*model/ { sub(/\*model +-1/, "*model 4") }
    { print }' vq.mas > vq.mas.new
  mv vq.mas.new vq.mas
  # The charge-neutrality constraint over 100 atoms needs more room than the default.
  sed -i 's/^ *MODULE \*VQFIT.*/&\nSIZE ncst 8/' vq.mas
  head -n 1 vq.hkl > vq.hkl.new
  awk -v nref="$3" -v smax="$4" 'BEGIN {
      a = 12.345; b = 14.567; c = 16.789; be = 101.23 * 3.14159265358979 / 180
      sb2 = sin(be) ^ 2; n = 0; m = int(2 * 16.789 * smax) + 1
      for (h = -m; h <= m; h++) for (k = -m; k <= m; k++) for (l = -m; l <= m; l++) {
        q = 0.25 * (h^2 / (a^2 * sb2) + k^2 / b^2 + l^2 / (c^2 * sb2) - 2 * h * l * cos(be) / (a * c * sb2))
        if (q == 0 || q >= smax * smax || n >= nref) continue
        f = 1000.0 / (1.0 + h * h + k * k + l * l) + 0.5 * (n % 7)
        printf "%5d%5d%5d%3d%13.3f%13.3f\n", h, k, l, 1 + n % 4, f, 0.05 + 0.01 * (n % 13)
        n++
      }
    }' >> vq.hkl.new
  mv vq.hkl.new vq.hkl
}

run() {  # <label>
  echo "== $1 (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/time -v "$build/bin/bench_refine_cycle" BENCH --benchmark_filter=BM_cycle > bench.txt 2> time.txt ||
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
