# The molecule of tools/theory-example.sh --molecule urea (the default):
# urea at its crystal geometry, B3LYP/6-31G** (urea.nw, make_wfn.sh).
mol_header="Urea, B3LYP/6-31G** wavefunction (examples/urea)"
mol_title="urea B3LYP/6-31G** in a cubic cell of 8 A"
mol_compound=UREA
mol_wfn=urea.wfn
mol_nwchem=urea.nwchem.txt
mol_cell=8.0

# What the set-up proposes for the crystal, changed to the local symmetry of
# the molecule (C2v): O on the two-fold axis like C (z along C=O); N on the
# molecular mirror only (vqnefa proposed mm2 for the NH2 group); the
# hydrogen atoms equivalent in pairs by the two-fold axis (H(5) and H(6) cis
# to O, H(7) and H(8) trans), not all four alike.
mol_local_setup() {
  sed -i -E 's/^O\(2\)  .*/O(2)     C(1)      Z  O(2)     N(4)     X   R   1  1   1   4   mm2/' vq.mas
  sed -i -E '/^ATOM     ATOM0/,/^END ATOM/{/^N\((3|4)\) /s/mm2/m  /}' vq.mas
  sed -i -E '/^ATOM     ATOM0/,/^END ATOM/{/^H\(7\) /s/ +H\(5\) *$//; /^H\(8\) /s/H\(5\) *$/H(7)/}' vq.mas
}

# The population keys of the multipole refinement (columns M- Pv P00, -D- D1+
# D1- D0, --Q-- Q0 Q1+ Q1- Q2+ Q2-, ---O--- O0 ... O3-, ----H---- H0 ...
# H4-), the ones the local symmetry allows: mm2 with z on the two-fold axis
# for C and O; the mirror m (the molecular plane, z along N-C, x in the
# plane) for N; for H cylindrical symmetry about the bond, dipole and
# quadrupole only.
mol_multipole_keys() {
  pop_keys 'C\(1\)|O\(2\)' "10 001 10010 1001000 100100010"
  pop_keys 'N\([34]\)' "10 101 11010 1101010 110101010"
  pop_keys 'H\([5-8]\)' "10 001 10000 0000000 000000000"
}
