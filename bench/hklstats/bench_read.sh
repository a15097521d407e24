#!/bin/sh
# Reading and statistics of a generated SHELX file of 10^6 reflections by
# vqsta (silent), beside cctbx reading the same file, in the same run.
#   bench/hklstats/bench_read.sh <build-dir> [n]
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data"
/usr/bin/python3 "$here/make_hkl.py" "$work" "${2:-1000000}"
cd "$work"
sed -i 's/^SELECT \*MERGE/SELECT/' vq.mas
echo "== vqsta bench.hkl -silent (statistics only)"
/usr/bin/time -v "$build/bin/vqsta" bench.hkl -silent > screen.txt 2> time.txt
grep -E 'reflections read' vq_sta.out
grep -E 'Elapsed \(wall|Maximum resident' time.txt
echo "== cctbx (iotbx.shelx reader, sin(theta)/lambda, shells)"
/usr/bin/time -v /usr/bin/python3 "$here/read_cctbx.py" bench.hkl > cctbx.txt 2> time.txt
grep -E 'Elapsed \(wall|Maximum resident' time.txt
uptime
