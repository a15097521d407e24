#!/usr/bin/env bash
# Runs the shipped example: the thpp data set (C10H8F2N4, P2_1/n, Mo radiation)
# is set up for refinement from its SHELX files in examples/thpp-run/ and
# refined with spherical atoms and anisotropic displacements.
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

# The set-up asks for scale-factor cycles only ("cycle -10"): refine
# positions and displacements for 10 cycles instead.  N3 and C3 share one
# site (EXYZ N3 C3 in the SHELX file, atoms 4 and 18 here): their
# coordinates and displacements are kept equal by constraints, as a user
# would add them to the VQFIT section of vq.mas.  Both are isotropic in the
# SHELX model: their TP column of the atom table goes back to 1 (the set-up
# proposes anisotropic displacements for every atom but hydrogen).
sed -i 's/cycle -10/cycle 10/' vq.mas
sed -i -E '/^(N|C)\(3\) /s/ R   2  / R   1  /' vq.mas
sed -i '/^KEEP     charge group1/a\
CON 1 X/4 -1 X/18 = 0\
CON 1 Y/4 -1 Y/18 = 0\
CON 1 Z/4 -1 Z/18 = 0\
CON 1 U11/4 -1 U11/18 = 0' vq.mas
"$top/build/bin/vqfit" THPP

echo
echo "thpp in $run:"
echo "  set-up:  vq.mas (master file), vq.inp (starting parameters), vq.hkl (reflections), vq_set.out"
echo "  vqfit:   vq_fit.out (listing), vq.res (refined parameters), vq_fit.cif, vq.fco (F calc/obs)"
echo "  final R factors (vq_fit.out, after the last cycle, all data):"
grep -A5 "Residuals after final cycle" vq_fit.out | tail -4
