#!/bin/sh
# thpp refined by vqfit on two merges of thpp.hkl in 2/m, with the same
# set-up and model (bench/thpp_compare.sh): the merge made by cctbx
# (bench/thpp_merged.hkl) and vq.hkl.merged written by vqsta (*MERGE).
#   bench/hklstats/thpp_merged_refine.sh <build-dir> [ncycles]
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data"
echo "== cctbx merge (bench/thpp_merged.hkl)"
sh "$top/bench/thpp_compare.sh" "$build" "${2:-10}" "$work/cctbx" > "$work/cctbx.txt"
grep -E 'final pass|Reflections stored' "$work/cctbx.txt"

echo "== vqsta merge (vq.hkl.merged)"
mkdir "$work/sta"
cd "$work/sta"
cp "$work/cctbx/vq.mas" "$work/cctbx/vq.inp" .
cp "$top/tests/fixtures/thpp/thpp.hkl" thpp.hkl
# The set-up's VQSTA section merges and removes the absences; cctbx's merge
# keeps them: keep them here too.
sed -i 's/\*absent/absent/' vq.mas
grep -A3 'MODULE VQSTA' vq.mas
"$build/bin/vqsta" thpp.hkl -silent > /dev/null
grep -E 'unique reflections' vq_sta.out
head -1 vq.hkl.merged
mv vq.hkl.merged vq.hkl
"$build/bin/vqfit" THPP > screen.txt
grep -E 'Reflections stored' vq_fit.out
# R1 of the final pass from vq.fco, as thpp_compare.sh computes it.
sed -n '/^# R1, wR2 and the goodness/,$p' "$top/bench/thpp_compare.sh" > r1.sh
sh r1.sh | grep 'final pass'
