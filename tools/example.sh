#!/usr/bin/env bash
# Runs the shipped example: the thpp data set (C10H8F2N4, P2_1/n, Mo radiation)
# is set up for refinement from its SHELX files in examples/thpp-run/.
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
echo
echo "Set-up of thpp written to $run:"
echo "  vq.mas (master file), vq.inp (parameter file), vq.hkl (reflections), vq_set.out (listing)"
