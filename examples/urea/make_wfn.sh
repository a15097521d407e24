#!/bin/sh
# Remakes urea.wfn and urea.nwchem.txt from urea.nw with Debian's NWChem 7.0.2
# (apt-get install nwchem). NWChem runs in a scratch directory, started
# directly (no mpirun); the .wfn of the property block's aimfile keyword is
# copied here, and of its output the energy, the dipole moment and the
# Mulliken populations are kept in urea.nwchem.txt. Takes a few minutes; not
# part of the build or the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/urea.nw" "$work/"
(cd "$work" && nwchem urea.nw > urea.out 2>&1)
cp "$work/urea.wfn" "$here/urea.wfn"
{
  echo "NWChem 7.0.2 (Debian), input urea.nw: excerpts of the output"
  echo
  grep -E "Total DFT energy" "$work/urea.out"
  sed -n '/^ *Dipole Moment$/,/^ 1 a.u. = /p' "$work/urea.out"
  sed -n '/Mulliken population analysis/,/----- Bond indices -----/p' "$work/urea.out" | sed '$d'
} > "$here/urea.nwchem.txt"
