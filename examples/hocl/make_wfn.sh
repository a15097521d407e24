#!/bin/sh
# Remakes hocl.wfn and hocl.nwchem.txt from hocl.nw with Debian's NWChem 7.0.2
# (apt-get install nwchem). NWChem optimises the geometry and then writes the
# .wfn of the property block's aimfile keyword, in a scratch directory,
# started directly (no mpirun); of its output the optimised geometry, the
# energy, the dipole moment and the Mulliken populations are kept in
# hocl.nwchem.txt. Takes a few minutes; not part of the build or the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/hocl.nw" "$work/"
(cd "$work" && nwchem hocl.nw > hocl.out 2>&1)
cp "$work/hocl.wfn" "$here/hocl.wfn"
{
  echo "NWChem 7.0.2 (Debian), input hocl.nw: excerpts of the output"
  echo
  sed -n '/Optimization converged/,/number of included internuclear angles/p' "$work/hocl.out" |
    sed -n '/Output coordinates in angstroms/,/^ *3 H /p;/internuclear distances/,/number of included internuclear angles/p'
  echo
  grep -E "Total DFT energy" "$work/hocl.out" | tail -1
  sed -n '/^ *Dipole Moment$/,/^ 1 a.u. = /p' "$work/hocl.out"
  sed -n '/Mulliken population analysis/,/----- Bond indices -----/p' "$work/hocl.out" | sed '$d'
} > "$here/hocl.nwchem.txt"
