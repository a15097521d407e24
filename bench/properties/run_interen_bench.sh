#!/usr/bin/env bash
# INTEREN benchmark: the time per atom pair of EP and EPMM for two 20-atom
# fragments (bench_props_interen, Google Benchmark), and the whole program
# on the water dimer with the example section (vqeval under /usr/bin/time
# -v), on one thread and on $THREADS threads (default 4).  Builds into
# build-bench/ (Release, with -DVQ_BUILD_BENCH=ON).
#
#   bench/properties/run_interen_bench.sh            from the top of the source tree
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
threads="${THREADS:-4}"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCH=ON -DVQ_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j3 --target bench_props_interen vqeval > /dev/null
export VQ_DATADIR="${VQ_DATADIR:-$top/data}"

OMP_NUM_THREADS="$threads" "$build/bin/bench_props_interen" --benchmark_counters_tabular=true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/tests/fixtures/properties/water_dimer/vq.inp" "$work/"
awk '
  /MODULE \*VQEVAL/ { print; inside = 1; next }
  inside && /^ *END/ { print "QUADINT 3 75 300 *BECKE *STOCK"
                       print "ATATPOT *EXREP spack *wilcox"
                       print "INTEREN frag 1 1 -3 *neutral"
                       print "INTEREN frag 2 4 -6"
                       print "INTEREN EP aMM mMM *EPMM rCrit1 4. rCrit2 15."; inside = 0; print; next }
  { print }' "$top/tests/fixtures/properties/water_dimer/vq.mas" > "$work/vq.mas"
cd "$work"
for t in 1 "$threads"; do
  echo "vqeval, water dimer (9 pairs by EP), 75 x 302 points, OMP_NUM_THREADS=$t:"
  OMP_NUM_THREADS="$t" /usr/bin/time -v "$build/bin/vqeval" > screen.txt 2> time.txt
  grep -E "Elapsed \(wall|Maximum resident|User time" time.txt
  grep -av "Elapsed CPU time" vq_eval.out > "listing.$t"
done
cmp -s listing.1 "listing.$threads" && echo "listings identical" || echo "listings DIFFER"
