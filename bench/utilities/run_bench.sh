#!/bin/sh
# mapjoin and mapfactor on grid files of 100^3 and 200^3 points (made by
# make_grid.py): time and peak memory of each run as a whole process.
#   mapjoin   two 100^3 grids (A - B), then a 200^3 grid with itself
#   mapfactor one 100^3 grid, then one 200^3 grid (times 2)
#   bench/utilities/run_bench.sh <build-dir>
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data"
cd "$work"
/usr/bin/python3 "$here/make_grid.py" 100 a > a100.grd
/usr/bin/python3 "$here/make_grid.py" 100 b 0.8 > b100.grd
/usr/bin/python3 "$here/make_grid.py" 200 c > vq_c.grd
ls -l a100.grd b100.grd vq_c.grd

run() {
  echo "== $1"
  shift
  /usr/bin/time -v "$@" > run.log 2> time.txt || { cat run.log; exit 1; }
  grep -E 'User time|System time|Elapsed \(wall|Maximum resident' time.txt
}
printf '2\na100.grd\n1\n1\n-\nb100.grd\n1\n1\n' > mapjoin.inp
run "mapjoin, two 100^3 grids" "$build/bin/mapjoin"
printf '2\nvq_c.grd\n1\n1\n+\nvq_c.grd\n1\n1\n' > mapjoin.inp
run "mapjoin, a 200^3 grid with itself" "$build/bin/mapjoin"
run "mapfactor, one 100^3 grid" "$build/bin/mapfactor" a100.grd 2
run "mapfactor, one 200^3 grid" "$build/bin/mapfactor" vq_c.grd 2
uptime
