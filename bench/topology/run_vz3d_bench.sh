#!/bin/sh
# vqbas VZ3D: the basin grid of four atoms of thpp from ray files of 100 x 100
# rays each (40 000 rays, made by tests/fixtures/utilities/make_rays.py), on a
# grid of 100 x 100 x 100 nodes over the box of the surface points; CPU
# seconds and peak memory by /usr/bin/time, best of three.  Then
# bench_topology_viz3d (Google Benchmark): the marking alone, nodes of the
# box around each point against every node for every point.
#   bench/topology/run_vz3d_bench.sh <build-dir>    (configured with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/../../tests/fixtures"
export VQ_DATADIR="$here/../../data" OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
echo "machine: $(getconf _NPROCESSORS_ONLN) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$fixture/properties/thpp/vq.res" .
files=""
for atom in 'C(1)' 'C(2)' 'F(1)' 'C(10)'; do
  name=$(echo "$atom" | tr -d '()' | tr 'A-Z' 'a-z')_vqbas.rays
  /usr/bin/python3 "$fixture/utilities/make_rays.py" "$fixture/utilities/thpp/vq_eval.out" "$atom" 100 100 > "$name"
  files="$files $name"
done
section() {
  awk -v files="$files" -v grid="$1" '/MODULE VQBAS/ { print; print "VZ3D *plot"; print "FILES" files;
       print "BASINS C(1) C(2) F(1) C(10)"; print "RANGE *auto"; print "GRID " grid; print "END VZ3D"; skip = 1; next }
     skip && /END  VQBAS/ { skip = 0 }
     !skip' "$fixture/properties/thpp/vq.mas" > vq.mas
}
# The box of the surface points, then steps that give 100 nodes on each axis.
section "0.5 0.5 0.5 0.0"
"$build/bin/vqbas" box.out > /dev/null
steps=$(awk '/-AXIS RANGES AND INCREMENT/ { printf " %.8f", ($(NF-1) - $(NF-2)) / 99.5 }' box.out)
section "$steps 0.0"
: > times.txt
for i in 1 2 3; do
  /usr/bin/time -f "%U %S %M" -o time.txt "$build/bin/vqbas" vz3d.out > /dev/null
  cat time.txt >> times.txt
done
grep -E "N. OF RAYS READ|CALCULATED NUMBER OF GRID POINTS|RADIUS TO ACCEPT" vz3d.out
awk '{ t = $1 + $2; if (NR == 1 || t < best) { best = t; mem = $3 } }
     END { printf "vqbas VZ3D, 40 000 rays, 100^3 nodes: %.2f s CPU, peak %.0f MiB\n", best, mem / 1024 }' times.txt
# The start-up alone: the same run without the VZ3D block.
awk '/MODULE VQBAS/ { print; skip = 1; next } skip && /END  VQBAS/ { skip = 0 } !skip' \
  "$fixture/properties/thpp/vq.mas" > vq.mas
/usr/bin/time -f "%U %S" -o time.txt "$build/bin/vqbas" start.out > /dev/null
awk '{ printf "vqbas start-up alone: %.2f s CPU\n", $1 + $2 }' time.txt
"$build/bin/bench_topology_viz3d" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^---'
