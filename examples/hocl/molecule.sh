# The molecule of tools/theory-example.sh --molecule hocl: hypochlorous acid
# at its B3LYP/6-31G** equilibrium geometry (hocl.nw, make_wfn.sh), a
# molecule with a two-letter element (Cl, which the programs list as CL(2))
# and a bond longer than 1.5 A (O-Cl, 1.727 A).  The set-up's local axes and
# keys are kept: the mirror plane of the molecule for O and Cl, cylindrical
# symmetry about the bond for H.
mol_header="HOCl, B3LYP/6-31G** wavefunction (examples/hocl)"
mol_title="HOCl B3LYP/6-31G** in a cubic cell of 8 A"
mol_compound=HOCL
mol_wfn=hocl.wfn
mol_nwchem=hocl.nwchem.txt
mol_cell=8.0
