#!/usr/bin/env bash
# Runs the shipped example as a user would: the thpp data set (C10H8F2N4,
# P2_1/n, Mo radiation, data to sin(theta)/lambda 0.71, no hydrogen atoms in
# the model) is set up by vqset from its SHELX files and refined by vqfit in
# two stages, spherical atoms first and then a kappa refinement.
#
#   tools/example.sh [DIR]
# DIR (else VQ_EXAMPLE_DIR, else examples/thpp-run of the checkout) is the
# working directory, made afresh: an existing DIR is replaced only when it is
# empty or holds an earlier run of this script. VQ_BIN (default build/bin)
# names the programs.
set -euo pipefail
run=${1:-${VQ_EXAMPLE_DIR:-}}
if [ -n "$run" ] && [ "${run#/}" = "$run" ]; then run=$PWD/$run; fi
cd "$(dirname "$0")/.."
top=$PWD
. "$top/tools/example-steps.sh"
export VQ_DATADIR="$top/data"
bin=${VQ_BIN:-$top/build/bin}
run=${run:-$top/examples/thpp-run}
marker=.vq-example-run
if [ -d "$run" ] && [ -n "$(ls -A "$run")" ] && [ ! -f "$run/$marker" ]; then
  echo "tools/example.sh: $run exists and holds files of its own; name a new directory" >&2
  exit 1
fi

# Sets the multipole keys (columns 47-76) of every atom row of the KEY table.
multipole_keys() {
  sed -i -E "/^KEY     XYZ/,/^END KEY/{/^(KEY|KAPPA|EXTCN|OVTHP|SCALE|END)/!s/^(.{46}).*/\1$1/}" vq.mas
}

rm -rf "$run"
mkdir -p "$run"
touch "$run/$marker"
cp tests/fixtures/thpp/thpp.ins "$run/shelx.ins"
cp tests/fixtures/thpp/thpp.hkl "$run/shelx.hkl"
cd "$run"

step "1/3  vqset THPP shelx: master file, parameters and reflections from the SHELX files"
"$bin/vqset" THPP shelx

step "2/3  vqfit: spherical atoms (positions, displacements, scale), 10 cycles"
# As vqset advises, the merged reflections replace the unmerged ones.
if [ -f vq.hkl.merged ]; then mv vq.hkl.merged vq.hkl; fi
# Refinement on F squared with the weighting scheme of the SHELX refinement
# (WGHT a b: w = 1/[sigma^2(Fo^2) + (aP)^2 + bP], P = (Fo^2 + 2Fc^2)/3).
wght=$(awk 'toupper($1) == "WGHT" {print $2 + 0, $3 + 0; exit}' shelx.ins)
echo " WEIGHT from the SHELX WGHT card: ${wght:-none, sigma weights kept}"
if [ -n "$wght" ]; then
  sed -i -E "s/^WEIGHT .*/WEIGHT   $(echo "$wght" | awk '{print $1, $2}') 0 0 0 0.3333/" vq.mas
fi
sed -i -E 's/^SELECT  \*model .*/SELECT  *model -1 2 1 0 based_on F^2 verbose 1/' vq.mas
sed -i -E 's/^(SELECT  cycle) [-0-9]+/\1 10/' vq.mas
multipole_keys "00 000 00000 0000000 000000000"
# N(3) and C(3) share one site (EXYZ N3 C3 in the SHELX file), each half
# occupied and isotropic: one position and one U for both.
atom_number() {
  awk -v a="$1" '/^ATOM     ATOM0/ {f = 1; next} /^END ATOM/ {f = 0} f && !/^DUM/ {i++; if ($1 == a) print i}' vq.mas
}
n3=$(atom_number "N(3)")
c3=$(atom_number "C(3)")
sed -i "/^KEEP     charge group1/a\\
CON 1 X/$n3 -1 X/$c3 = 0\\
CON 1 Y/$n3 -1 Y/$c3 = 0\\
CON 1 Z/$n3 -1 Z/$c3 = 0\\
CON 1 U11/$n3 -1 U11/$c3 = 0" vq.mas
"$bin/vqfit" THPP | tee spherical.log
converged spherical.log "The spherical-atom refinement"
cp vq_fit.out vq_fit_spherical.out
cp vq.res vq_spherical.res
cp vq_fit.cif vq_fit_spherical.cif

step "3/3  vqfit: kappa refinement (valence population and kappa per atom type), 15 cycles"
cp vq.res vq.inp
# One kappa set per element (F 1, N 2, C 3), kappa refined in each, kappa
# shifts damped by half (kappa and the populations are strongly correlated).
for t in F:1 N:2 C:3; do
  sed -i -E "/^ATOM     ATOM0/,/^END ATOM/{/^${t%%:*}\(/s/^((\S+\s+){9})\S+/\1${t##*:}/}" vq.mas
done
sed -i -E '/^KEY     XYZ/,/^END KEY/{/^KAPPA/d}' vq.mas
sed -i -E '/^EXTCN   /i\
KAPPA   100000\
KAPPA   100000\
KAPPA   100000' vq.mas
sed -i -E 's/^KEEP     kappa .*/KEEP     kappa 1 2 3/' vq.mas
sed -i -E 's/^SELECT  \*model -1 /SELECT  *model 0 /' vq.mas
sed -i -E 's/^(SELECT  cycle) [-0-9]+ dampk [0-9.]+/\1 15 dampk 0.5/' vq.mas
# The valence populations are refined (total charge kept neutral by KEEP
# charge group1); the shared site N(3)/C(3) and the minor component C(7B)
# (occupancy 0.12) keep the populations of neutral atoms.
multipole_keys "10 000 00000 0000000 000000000"
sed -i -E '/^KEY     XYZ/,/^END KEY/{/^(N\(3\)|C\(3\)|C\(7B\)) /s/^(.{46})10/\100/}' vq.mas
"$bin/vqfit" THPP | tee kappa.log
converged kappa.log "The kappa refinement"

echo
echo "thpp in $run:"
echo "  set-up (vqset):    vq.mas (master file), vq.hkl (merged reflections), vqset.out (log)"
echo "  spherical atoms:   vq_fit_spherical.out, vq_spherical.res, vq_fit_spherical.cif"
echo "  kappa refinement:  vq_fit.out (listing), vq.res (refined parameters), vq_fit.cif (CIF)"
echo "  final R factors (vq_fit.out, after the last cycle):"
grep -A5 "Residuals after final cycle" vq_fit.out | tail -4
