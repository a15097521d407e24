#!/usr/bin/env bash
# RUREDA benchmark: the ray and integration time per atom of thpp's molecule
# with multipoles to l = 4 at 194 x 50 points (bench_props_rureda, Google
# Benchmark, one thread and $THREADS threads), then the whole program on the
# refined thpp model, all 18 atoms at 194 x 50 points with march steps of
# 0.05 A (vqeval under /usr/bin/time -v, $THREADS threads): the CPU times
# per atom the listing gives, the fragment's population and charge, the
# largest |L|.  Builds into build-bench/ (Release, with -DVQ_BUILD_BENCH=ON).
#
#   bench/properties/run_rureda_bench.sh            from the top of the source tree
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
threads="${THREADS:-4}"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCH=ON -DVQ_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j3 --target bench_props_rureda vqeval > /dev/null
export VQ_DATADIR="${VQ_DATADIR:-$top/data}"

OMP_NUM_THREADS="$threads" "$build/bin/bench_props_rureda" --benchmark_counters_tabular=true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/tests/fixtures/properties/thpp/vq.res" "$work/"
awk '
  /MODULE VQEVAL/ { print; inside = 1; next }
  inside && /^ *END/ { print "QUADINT 2 50 194"
                       print "RUREDA step 0.05"
                       print "RUREDA atoms all *unique"; inside = 0; print; next }
  inside && !/^SIZE/ { next }
  { print }' "$top/tests/fixtures/properties/thpp/vq.mas" > "$work/vq.mas"
cd "$work"
echo "vqeval, thpp (18 atoms), RUREDA at 194 x 50 points, step 0.05 A, OMP_NUM_THREADS=$threads:"
OMP_NUM_THREADS="$threads" /usr/bin/time -v "$build/bin/vqeval" > screen.txt 2> time.txt
grep -E "Elapsed \(wall|Maximum resident|User time" time.txt
awk '/^ Atom +[0-9]+ = / { atom = $4 }
     /CPU times for ray length determination/ { ray = $(NF - 1) }
     /atomic basin integration =/ { printf "  %-8s rays %6.2f m  integration %5.2f m (CPU)\n", atom, ray, $(NF - 1) }
     /^ +L +[-0-9.]+E/ { l = $2 < 0 ? -$2 : $2; if (l > lmax) lmax = l }
     /Total (Population|Net Charge) of selected fragment/ { print }
     END { printf " largest |L| = %.2e\n", lmax }' vq_eval.out
