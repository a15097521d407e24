#!/bin/sh
# vqbas: the point evaluator's throughput and the density grid on thpp.
#
# bench_topology_eval (Google Benchmark, in process): points per second at
# derivative orders 0, 1, 2 and 4 for a block of 103 and of 1837 crystal
# atoms, the generation of the crystal grid of spacing 0.1 and 0.05 cell,
# and grid interpolation; median of three repetitions.  Then the whole
# program on thpp with the grid of spacing 0.1 cell (DGRD *use *gen *fra),
# CPU seconds and peak memory by /usr/bin/time, best of three.  Last, the
# automatic critical-point search TRHO CLUSTER on thpp's cell
# (bench_topology_cpsearch: CPU time, points evaluated, critical points by
# type and their count in the cell), without and with the bond paths.
#   bench/topology/run_bench.sh <build-dir>    (configured with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/../../tests/fixtures/properties/thpp"
export VQ_DATADIR="$here/../../data" OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "machine: $(getconf _NPROCESSORS_ONLN) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/bench_topology_eval" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^---'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$fixture/vq.res" .
awk '/MODULE VQBAS/ { print; print "COMT thpp grid"; print "DGRD *use *gen *fra gstep 0.1 0.1 0.1"; skip = 1; next }
     skip && /END  VQBAS/ { skip = 0 }
     !skip' "$fixture/vq.mas" > vq.mas
: > times.txt
for i in 1 2 3; do
  /usr/bin/time -f "%U %S %M" -o time.txt "$build/bin/vqbas" thpp.out > /dev/null
  cat time.txt >> times.txt
done
awk '{ t = $1 + $2; if (NR == 1 || t < best) { best = t; mem = $3 } }
     END { printf "vqbas thpp, 4096-node crystal grid: %.2f s CPU, peak %.0f MiB\n", best, mem / 1024 }' times.txt
grep "MAKE_GRID CPU" thpp.out
echo "automatic critical-point search (TRHO CLUSTER):"
"$build/bin/bench_topology_cpsearch"
