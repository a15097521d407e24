#!/bin/sh
# vqsta on a generated SHELX file of 10^6 reflections (make_hkl.py), beside
# cctbx on the same file in the same run: reading and statistics
# (read_cctbx.py), then merging in 2/m with vq.hkl.merged (merge_cctbx.py).
#   bench/hklstats/run_bench.sh <build-dir> [n]
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data"
/usr/bin/python3 "$here/make_hkl.py" "$work" "${2:-1000000}"
cd "$work"
measure() {
  /usr/bin/time -v "$@" > out.txt 2> time.txt
  grep -E 'Elapsed \(wall|Maximum resident' time.txt
}
sed 's/^SELECT \*MERGE/SELECT/' vq.mas > vq.mas.read
cp vq.mas vq.mas.merge
cp vq.mas.read vq.mas
echo "== reading and statistics: vqsta bench.hkl -silent"
measure "$build/bin/vqsta" bench.hkl -silent
grep -E 'reflections read' vq_sta.out
echo "== reading and statistics: cctbx"
measure /usr/bin/python3 "$here/read_cctbx.py" bench.hkl
cp vq.mas.merge vq.mas
echo "== merging: vqsta bench.hkl -silent (*MERGE)"
measure "$build/bin/vqsta" bench.hkl -silent
grep -E 'unique reflections' vq_sta.out
echo "== merging: cctbx merge_equivalents"
measure /usr/bin/python3 "$here/merge_cctbx.py" bench.hkl
cat out.txt
uptime
