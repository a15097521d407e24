#!/usr/bin/python3
"""Rebuilds the crystal of a CIF archive with gemmi, from the archive alone:
the space group from its operator loop, then every atom of the unit cell.

    /usr/bin/python3 tests/companions/archive_gemmi.py vq_archive.cif

Prints "GROUP" and the Hermann-Mauguin symbol gemmi finds for the operators
("none" when the archive has none or they form no group), "CELL" and the six
cell parameters, then "SITE", label and fractional x, y, z (in [0, 1)) of
each atom of the unit cell, and "GEOM" with the number of atom labels in the
bond, angle and torsion loops, followed by "UNKNOWN", the tag and the label
of each that names no atom of the atom-site loop (CIF readers match labels
exactly).  Run by test_vqrpt.
"""
import sys

import gemmi

block = gemmi.cif.read(sys.argv[1]).sole_block()
ops = [gemmi.cif.as_string(v) for v in block.find_values("_space_group_symop_operation_xyz")]
if not ops:
    ops = [gemmi.cif.as_string(v) for v in block.find_values("_symmetry_equiv_pos_as_xyz")]
group = gemmi.find_spacegroup_by_ops(gemmi.GroupOps([gemmi.Op(o) for o in ops])) if ops else None
print("GROUP", group.hm if group else "none")
st = gemmi.make_small_structure_from_block(block)
c = st.cell
print("CELL", c.a, c.b, c.c, c.alpha, c.beta, c.gamma)
if group:
    st.spacegroup_hm = group.hm
    st.setup_cell_images()
for site in st.get_all_unit_cell_sites():
    f = site.fract.wrap_to_unit()
    print("SITE", site.label, f.x, f.y, f.z)

sites = set(gemmi.cif.as_string(v) for v in block.find_values("_atom_site_label"))
count = 0
for kind, n in (("bond", 2), ("angle", 3), ("torsion", 4)):
    for i in range(1, n + 1):
        tag = "_geom_%s_atom_site_label_%d" % (kind, i)
        for v in block.find_values(tag):
            label = gemmi.cif.as_string(v)
            if label in ("?", "."):
                continue
            count += 1
            if label not in sites:
                print("UNKNOWN", tag, label)
print("GEOM", count)
