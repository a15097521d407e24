#!/usr/bin/python3
"""Atom sites of the Avogadro crystal corpus as gemmi reads them.

Reads every CIF under /usr/share/avogadro2/crystals/ (Debian's
libavogadro-data) with gemmi's small-structure reader and writes, per file,

    FILE <path relative to the corpus>
    SITE <label> <type> <x> <y> <z> <occupancy> <order> <Uiso> <U11 U22 U33 U12 U13 U23 | ->

for every atom site in file order.  The occupancy is the crystallographic
one as given (1 when the file gives none); <order> is the number of the
file's own symmetry operators (parsed by gemmi) that map the site onto itself
within 0.01 Angstrom, modulo whole cells; Uiso and the tensor are in square
Angstroms (gemmi turns B values into U), "-" where the file gives no tensor.
A file gemmi cannot read is written "FILE <path> # unreadable", one without
an operator list "FILE <path> # no operators".  The output is committed as
avogadro_sites.txt so that the test needs no Python package.

Run: /usr/bin/python3 tests/setup/engine/make_avogadro_sites.py > tests/setup/engine/avogadro_sites.txt
"""
import pathlib

import gemmi

ROOT = pathlib.Path("/usr/share/avogadro2/crystals")
OPS_TAGS = ["_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"]


def site_order(cell, ops, f):
    n = 0
    for op in ops:
        y = op.apply_to_xyz([f.x, f.y, f.z])
        d = [y[0] - f.x, y[1] - f.y, y[2] - f.z]
        d = [v - round(v) for v in d]
        if cell.orthogonalize(gemmi.Fractional(*d)).length() < 0.01:
            n += 1
    return n


def main():
    print("# Atom sites of the Avogadro crystal corpus (gemmi " + gemmi.__version__ + ")")
    for path in sorted(ROOT.rglob("*.cif")):
        rel = path.relative_to(ROOT).as_posix()
        try:
            st = gemmi.read_small_structure(str(path))
            block = gemmi.cif.read(str(path)).sole_block()
        except Exception:  # listed, not skipped silently
            print("FILE", rel, "# unreadable")
            continue
        ops = []
        for tag in OPS_TAGS:
            col = block.find_values(tag)
            if len(col) > 0:
                ops = [gemmi.Op(gemmi.cif.as_string(v).replace(" ", "")) for v in col]
                break
        if not ops:
            print("FILE", rel, "# no operators")
            continue
        print("FILE", rel)
        for s in st.sites:
            a = s.aniso
            tensor = "-" if not a.nonzero() else " ".join(
                "%.6g" % v for v in (a.u11, a.u22, a.u33, a.u12, a.u13, a.u23))
            print("SITE", s.label or "?", s.type_symbol or "?",
                  "%.6f %.6f %.6f" % (s.fract.x, s.fract.y, s.fract.z), "%.6g" % s.occ,
                  site_order(st.cell, ops, s.fract), "%.6g" % s.u_iso, tensor)


if __name__ == "__main__":
    main()
