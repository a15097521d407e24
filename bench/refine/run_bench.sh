#!/bin/sh
# Times vqfit's input stage on a generated structure: 100 atoms from the
# set-up benchmark's SHELX generator through vqseteng, a KEY table giving
# about 1500 variables, 50 CON cards (five of them dependent), then
#   1. the input TEST run (tables, variable map, SVD listing, local axes);
#   2. the run without TEST, which also reads the 500 000 reflections.
#   bench/refine/run_bench.sh <build-dir> [nref] [natoms]
# (configure the build with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
nref=${2:-500000}
natoms=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_setup_gen" "$work" "$nref" "$natoms"
cd "$work"
export VQ_DATADIR="$here/../../data"
"$build/bin/vqseteng" BENCH shelx nosort > setup.txt 2>&1 || { cat ERROR; exit 1; }
# Multipole model; refine XYZ, U, M1, D and Q0 Q1+ Q1-; one refinement cycle;
# 50 CON cards.
awk -v n="$natoms" '
  /^KEY / { key = 1 }
  key && /^[A-Z][A-Za-z0-9()]* +[01][01][01] / && $1 != "KAPPA" && $1 != "EXTCN" && $1 != "OVTHP" && $1 != "SCALE" {
    printf "%-8s%s %s 0000000000 000000000000000 10 111 11100 0000000 000000000\n", $1, $2, $3; next }
  /^END KEY/ { print; key = 0
    for (i = 1; i <= 45; i++) printf "CON 1 M1/%d -1 M1/%d = 0\n", 2 * i - 1, 2 * i
    for (i = 1; i <= 5; i++) printf "CON 1 M1/%d -1 M1/%d 1 M1/%d -1 M1/%d = 0\n", 4 * i - 3, 4 * i - 2, 4 * i - 1, 4 * i
    next }
  /^SELECT +cycle/ { sub(/cycle +-?[0-9]+/, "cycle 1") }
  /^SELECT +\*model/ { sub(/\*model +-1/, "*model 4") }
  { print }' vq.mas > vq.mas.new
mv vq.mas.new vq.mas
cp vq.mas vq.mas.orig
sed 's/based_on F test/based_on F *test/' vq.mas.orig > vq.mas
echo "== input TEST run"
/usr/bin/time -v "$build/bin/vqfit" BENCH > screen.txt 2> time.txt || true
tail -1 screen.txt
grep -E "Elapsed \(wall|Maximum resident" time.txt
grep -E "Input constraint|Rank of Q|constraints are reduced|U matrix" vq_fit.out || true
grep -c . vq_fit.out | sed 's/^/listing lines: /'
cp vq.mas.orig vq.mas
# The generator's indices run beyond the tables' range (sin(theta)/lambda
# 1.99): keep the records inside it and repeat them up to nref records.
awk -v nref="$nref" '
  NR == 1 { print; next }
  /^CELL/ { next }
  { rec[++n] = $0 }
  END {
    a = 12.345; b = 14.567; c = 16.789; be = 101.23 * 3.14159265358979 / 180
    sb2 = sin(be) ^ 2
    for (i = 1; i <= n; i++) {
      split(rec[i], f)
      q = 0.25 * (f[1]^2 / (a^2 * sb2) + f[2]^2 / b^2 + f[3]^2 / (c^2 * sb2) - 2 * f[1] * f[3] * cos(be) / (a * c * sb2))
      if (q < 1.9 * 1.9) keep[++m] = rec[i]
    }
    for (i = 0; i < nref; i++) print keep[i % m + 1]
  }' vq.hkl > vq.hkl.new
mv vq.hkl.new vq.hkl
echo "== run through the reflection reader"
/usr/bin/time -v "$build/bin/vqfit" BENCH > screen.txt 2> time.txt || true
tail -1 screen.txt
grep -E "Elapsed \(wall|Maximum resident" time.txt
grep -E "Reflections stored|Max\[" vq_fit.out
