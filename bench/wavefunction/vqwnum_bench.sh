#!/bin/sh
# vqwnum: quadrature points per second, point x reflection pairs per second,
# and whole runs beside vqwana on the same reflections.  Water and n-hexane
# (20 atoms), RHF/6-31G* with Cartesian d functions
# (tests/fixtures/wavefunction); default grids (Becke partition,
# Gauss-Legendre with Becke's map, 70 radial x 590 angular points per
# centre).  CPU seconds (user + system) of whole runs, reading, set-up and
# output included; best of three.
#
#   bench/wavefunction/vqwnum_bench.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
fix=$root/tests/fixtures/wavefunction
export VQ_DATADIR=$root/data VQ_VERBOSE_LEVEL=-1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cpu() {  # best CPU seconds of three runs of a program of the build
  best=
  for i in 1 2 3; do
    t=$(/usr/bin/python3 -c "import os,sys; pid=os.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])
_, st, ru = os.wait4(pid, 0)
print('%.3f' % (ru.ru_utime + ru.ru_stime))" "$build/bin/$1")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

master() {  # wfn cell method-lines...
  wfn=$1 cell=$2
  shift 2
  {
    echo "   MODULE VQWAV"
    for l in "$@"; do echo "$l"; done
    echo "UCELL $cell"
    echo "WFNFL FILE $wfn"
    echo "EXPORT *VQ"
    echo "   END  VQWAV"
  } > vq.mas
}

bench() {  # wfn cell stlmax centres
  cp "$fix/$1" .
  points=$(($4 * 70 * 590))
  master "$1" "$2" "SELECT *HKLIM"
  t1=$(cpu vqwnum)
  master "$1" "$2" "SELECT *RESOL PRINT 0" "RESOL STLMIN 0 STLMAX $3"
  tn=$(cpu vqwnum)
  n=$(($(wc -l < vq_phased.hkl) - 1))
  ta=$(cpu vqwana)
  echo "$1 in a $2 A cube, $4 centres, $points points:"
  echo "  F(000) alone: $t1 s CPU, $(echo "scale=0; $points / $t1" | bc) points/s"
  echo "  s <= $3: $n reflections, vqwnum $tn s CPU ($(echo "scale=0; $points * $n / $tn" | bc) point x reflection pairs/s;" \
       "$(echo "scale=0; $points * ($n - 1) / ($tn - $t1)" | bc) beyond the density), vqwana $ta s CPU"
}

bench h2o.wfn 10 0.5 3
bench hexane.wfn 15 0.5 20
