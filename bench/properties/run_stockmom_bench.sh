#!/usr/bin/env bash
# STOCKMOM benchmark: the time per atom of the stockholder quadrature against
# the atom count and the grid (bench_props_stockmom, Google Benchmark), and
# the whole program on thpp with the master-file template's instructions at
# 75 x 302 points (vqeval under /usr/bin/time -v), on one thread and on
# $THREADS threads (default 4).  Builds into build-bench/ (Release, with
# -DVQ_BUILD_BENCH=ON).
#
#   bench/properties/run_stockmom_bench.sh            from the top of the source tree
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
threads="${THREADS:-4}"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCH=ON -DVQ_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j3 --target bench_props_stockmom vqeval > /dev/null
export VQ_DATADIR="${VQ_DATADIR:-$top/data}"

OMP_NUM_THREADS="$threads" "$build/bin/bench_props_stockmom" --benchmark_counters_tabular=true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/tests/fixtures/properties/thpp/vq.mas" "$top/tests/fixtures/properties/thpp/vq.res" "$work/"
# The VQEVAL section: its SIZE line and the template's STOCKMOM lines.
awk '
  /MODULE VQEVAL/ { print; inside = 1; next }
  inside && /^ *END/ { print "QUADINT 2 75 302 *STOCK"
                       print "STOCKMOM *orient *min16 lmax 4 nmol 1 3"
                       print "STOCKMOM atoms all *unique"; inside = 0; print; next }
  inside && !/^SIZE/ { next }
  { print }' "$top/tests/fixtures/properties/thpp/vq.mas" > "$work/vq.mas"
cd "$work"
for t in 1 "$threads"; do
  echo "vqeval, thpp (18 atoms), 75 x 302 points, OMP_NUM_THREADS=$t:"
  OMP_NUM_THREADS="$t" /usr/bin/time -v "$build/bin/vqeval" > screen.txt 2> time.txt
  grep -E "Elapsed \(wall|Maximum resident|User time" time.txt
  grep -av "Elapsed CPU time" vq_eval.out > "listing.$t"
done
cmp -s listing.1 "listing.$threads" && echo "listings identical" || echo "listings DIFFER"
