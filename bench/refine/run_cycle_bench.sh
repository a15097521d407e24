#!/bin/sh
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
"$build/bin/bench_setup_gen" . 60000 "$natoms" > /dev/null
"$build/bin/vqseteng" BENCH shelx nosort > setup.txt 2>&1 || { cat ERROR; exit 1; }
# Multipole model to l = 4 on every atom: xyz, U (isotropic for H), Pv and
# all P_lm up to the hexadecapoles; one cycle.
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
# The generator's reflections run beyond any real data set: replace them by
# every h k l with sin(theta)/lambda below 0.81 in the generator's cell (52 714
# reflections, a full sphere) up to nref records, h from -25 up.
head -n 1 vq.hkl > vq.hkl.new
awk -v nref="$nref" 'BEGIN {
    a = 12.345; b = 14.567; c = 16.789; be = 101.23 * 3.14159265358979 / 180
    sb2 = sin(be) ^ 2; smax = 0.81; n = 0
    for (h = -25; h <= 25; h++) for (k = -25; k <= 25; k++) for (l = -30; l <= 30; l++) {
      q = 0.25 * (h^2 / (a^2 * sb2) + k^2 / b^2 + l^2 / (c^2 * sb2) - 2 * h * l * cos(be) / (a * c * sb2))
      if (q == 0 || q >= smax * smax || n >= nref) continue
      f = 1000.0 / (1.0 + h * h + k * k + l * l) + 0.5 * (n % 7)
      printf "%5d%5d%5d%3d%13.3f%13.3f\n", h, k, l, 1 + n % 4, f, 0.05 + 0.01 * (n % 13)
      n++
    }
  }' >> vq.hkl.new
mv vq.hkl.new vq.hkl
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
