#!/usr/bin/env bash
# Runs the shipped example: the thpp data set (C10H8F2N4, P2_1/n, Mo radiation)
# is set up for refinement from its SHELX files in examples/thpp-run/, and the
# structure factors of the starting model are computed against the data.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
export VQ_DATADIR="$top/data"
run="$top/examples/thpp-run"
rm -rf "$run"
mkdir -p "$run"
cp tests/fixtures/thpp/thpp.ins "$run/shelx.ins"
cp tests/fixtures/thpp/thpp.hkl "$run/shelx.hkl"
cd "$run"
"$top/build/bin/vqseteng" THPP shelx
# No refinement cycles yet: one pass of the starting model over all reflections.
sed -i 's/cycle -10/cycle 0/' vq.mas
"$top/build/bin/vqfit" THPP
echo
echo "thpp in $run:"
echo "  set-up:  vq.mas (master file), vq.inp (parameter file), vq.hkl (reflections), vq_set.out"
echo "  vqfit:   vq_fit.out (listing), vq.fco (F^2 calc/obs of the starting model)"
