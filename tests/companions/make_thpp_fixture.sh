#!/usr/bin/env bash
# Makes tests/fixtures/companions/thpp: thpp (tests/fixtures/thpp) set up by
# vqseteng and refined by vqfit as tools/example.sh does, keeping the master
# file, the result file and every tenth reflection of vq.fco (with the
# header lines of the file).  Run from the top of the checkout after a build.
set -euo pipefail
top=$PWD
export VQ_DATADIR="$top/data"
out="$top/tests/fixtures/companions/thpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fixtures/thpp/thpp.ins "$work/shelx.ins"
cp tests/fixtures/thpp/thpp.hkl "$work/shelx.hkl"
cd "$work"
"$top/build/bin/vqseteng" THPP shelx > /dev/null
sed -i 's/cycle -10/cycle 10/' vq.mas
sed -i -E '/^(N|C)\(3\) /s/ R   2  / R   1  /' vq.mas
sed -i '/^KEEP     charge group1/a\
CON 1 X/4 -1 X/18 = 0\
CON 1 Y/4 -1 Y/18 = 0\
CON 1 Z/4 -1 Z/18 = 0\
CON 1 U11/4 -1 U11/18 = 0' vq.mas
"$top/build/bin/vqfit" THPP > /dev/null
mkdir -p "$out"
cp vq.mas vq.res "$out/"
awk 'body { if (n++ % 10 == 0) print; next } { print } /_refln_VQ_refine_code/ { body = 1 }' vq.fco > "$out/vq.fco"
