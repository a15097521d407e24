#!/bin/sh
# Speed of the direct summation of vqmaps beside numpy, in one run.
#
# vqmaps sums thpp's Fobs - Fmod1 map on the default crystal-axes grid
# (41 x 41 points, 40 sections) from the fixture of the tests; the time of
# the summation is that run less a run of the same map on one section, per
# octant record and grid point.  numpy_sum.py sums the same map as one
# complex matrix product per section over the terms of one Friedel half
# (one BLAS thread, as vqmaps has one).  Best of three for each.
#   bench/maps/run_bench.sh <build-dir>
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/../../tests/fixtures/maps/fourier"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data" OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
cd "$work"
cp "$fixture/vq.fou" "$fixture/vq.res" .
seconds() {  # best user+system seconds of three runs of vqmaps
  : > times.txt
  for i in 1 2 3; do
    /usr/bin/time -f "%U %S" -o time.txt "$build/bin/vqmaps" THPP > /dev/null
    cat time.txt >> times.txt
  done
  awk '{ t = $1 + $2; if (NR == 1 || t < best) best = t } END { print best }' times.txt
}
section() {
  { cat "$fixture/thpp.mas"; printf '   MODULE *VQMAPS\nSELECT *fobs *fmod1\nGRID *crystal\n%s   END VQMAPS\n' "$1"; } > vq.mas
}
section ""
full=$(seconds)
records=$(awk '/measured in one octant/ { print $NF }' vq_maps.out)
section "LIMITS nz 1
"
one=$(seconds)
echo "machine: $(getconf _NPROCESSORS_ONLN) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "vqmaps: $records octant records, 41 x 41 x 40 points: ${full} s (one section ${one} s)"
awk -v f="$full" -v o="$one" -v n="$records" 'BEGIN {
  t = f - o; rp = n * 41 * 41 * 39
  printf "vqmaps summation: %.3f s for 39 sections, %.2f ns per record-point\n", t, 1e9 * t / rp }'
/usr/bin/python3 "$here/numpy_sum.py" > numpy.txt
awk -v f="$full" -v o="$one" -v n="$records" '
  /numpy_seconds/ { s = $2 } /numpy_terms/ { m = $2 } /^points/ { p = $2 }
  END {
    t = (f - o) * 40 / 39
    printf "numpy: %d terms, %d points: %.3f s, %.2f ns per term-point, %.2f ns per octant record-point\n",
           m, p, s, 1e9 * s / (m * p), 1e9 * s / (n * p)
    printf "ratio numpy / vqmaps for the same 40 sections: %.1f\n", s / t }' numpy.txt
