#!/bin/sh
# vqbas ATBP of one atom of thpp's refined model: F(1), path-traced surface
# (IZFS), 32 x 24 rays, precision 1e-3 bohr, 30 neighbours.  Prints the time,
# the memory, the points the density evaluator was asked for and the
# atom's population and volume.
#   bench/topology/run_atbp_bench.sh <build-dir>
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../tests/fixtures/properties/thpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data"
cd "$work"
cp "$fixtures/vq.res" .
awk '
  !inside && ($2 == "VQBAS" || $2 == "*VQBAS") {
    inside = 1
    print "MODULE VQBAS"; print "SIZE napl 2000"; print "CGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5"
    print "ATBP Spheres F(1) 0.2"
    print "ATBP *atoms F(1) iZFS nvi 30 IRsur 0 *IRSav Rest Debug Phi 32 Th 24 Rad 120 Accur 1.D-3"
    next
  }
  inside && $1 ~ /^END/ { inside = 0 }
  !inside { print }
' "$fixtures/vq.mas" > vq.mas
/usr/bin/time -v "$build/bin/vqbas" vqbas.out > /dev/null 2> time.txt
grep -E 'User time|Elapsed \(wall|Maximum resident' time.txt
grep -E 'POINTS EVALUATED|TTTT.*(INTEGR|INTERS|ATBP)' vqbas.out
grep -E '^ +(N|Q|L|V001|VTOT) ' vqbas.out
uptime
