#!/usr/bin/python3
"""Reads the CIFs vqdist wrote for the test models back with gemmi and
recomputes every bond, angle and torsion angle from the CIF's own atom sites,
symmetry operators and site-symmetry codes.

    /usr/bin/python3 tests/geometry/check_cif_gemmi.py > tests/geometry/check_cif_gemmi.out

The CIFs are tests/fixtures/geometry/MODEL/vq_dis.cif (written by
test_vqdist with VQ_UPDATE_FIXTURES=1).  A value must agree with the
recomputed one within half a unit of its last printed digit (plus 1e-9),
and its s.u., when printed, must be positive.  The script exits with status 1
on any difference.
"""
import os
import re
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "fixtures", "geometry")
MODELS = ["thpp", "coesite", "magnetite"]
NUM = re.compile(r"^([+-]?\d*)(?:\.(\d*))?(?:\((\d+)\))?$")


def number(text):
    m = NUM.match(text)
    decimals = len(m.group(2) or "")
    return gemmi.cif.as_number(text), 0.5 * 10.0 ** -decimals + 1e-9, m.group(3)


def site_position(block, ops, code, label, sites, cell):
    """Cartesian position of the atom label under the code n_klm."""
    if code == ".":
        code = "1_555"
    n, klm = code.split("_")
    op = ops[int(n) - 1]
    t = [int(c) - 5 for c in klm]
    f = op.apply_to_xyz(sites[label])
    return cell.orthogonalize(gemmi.Fractional(f[0] + t[0], f[1] + t[1], f[2] + t[2]))


def check(name):
    doc = gemmi.cif.read(os.path.join(FIX, name, "vq_dis.cif"))
    b = doc.sole_block()
    cell = gemmi.UnitCell(*(gemmi.cif.as_number(b.find_value("_cell_" + k))
                            for k in ["length_a", "length_b", "length_c", "angle_alpha", "angle_beta",
                                      "angle_gamma"]))
    ops = [gemmi.Op(t.lower()) for t in b.find_loop("_space_group_symop_operation_xyz")]
    ids = [int(v) for v in b.find_loop("_space_group_symop_id")]
    assert ids == list(range(1, len(ops) + 1)), name
    sites = {}
    for row in b.find("_atom_site_", ["label", "fract_x", "fract_y", "fract_z"]):
        sites[row[0]] = [gemmi.cif.as_number(row[k]) for k in (1, 2, 3)]
    counts = {"bonds": 0, "angles": 0, "torsions": 0}
    bad = 0

    def compare(kind, text, calc, what):
        nonlocal bad
        v, tol, su = number(text)
        counts[kind] += 1
        if abs(v - calc) > tol or (su is not None and int(su) <= 0):
            bad += 1
            print(f"  {name} {kind}: {what}: CIF {text}, recomputed {calc:.6f}")

    for r in b.find("_geom_bond_", ["atom_site_label_1", "atom_site_label_2", "distance", "site_symmetry_1",
                                    "site_symmetry_2"]):
        if r[0] == "?":
            continue
        p1 = site_position(b, ops, r[3], r[0], sites, cell)
        p2 = site_position(b, ops, r[4], r[1], sites, cell)
        compare("bonds", r[2], p1.dist(p2), f"{r[0]}-{r[1]} {r[4]}")
    for r in b.find("_geom_angle", ["_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", "",
                                    "_site_symmetry_1", "_site_symmetry_2", "_site_symmetry_3"]):
        if r[0] == "?":
            continue
        p = [site_position(b, ops, r[4 + k], r[k], sites, cell) for k in range(3)]
        compare("angles", r[3], gemmi.calculate_angle(*p) * 180 / 3.141592653589793, "-".join(r[k] for k in range(3)))
    for r in b.find("_geom_torsion", ["_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3",
                                      "_atom_site_label_4", "", "_site_symmetry_1", "_site_symmetry_2",
                                      "_site_symmetry_3", "_site_symmetry_4"]):
        if r[0] == "?":
            continue
        p = [site_position(b, ops, r[5 + k], r[k], sites, cell) for k in range(4)]
        t = gemmi.calculate_dihedral(*p) * 180 / 3.141592653589793
        v, tol, _ = number(r[4])
        if abs(v - t) > 180:
            t += 360 if t < v else -360
        compare("torsions", r[4], t, "-".join(r[k] for k in range(4)))
    print(f"{name}: {counts['bonds']} bonds, {counts['angles']} angles, {counts['torsions']} torsions "
          f"recomputed by gemmi {gemmi.__version__}, {bad} differences")
    return bad


if __name__ == "__main__":
    total = sum(check(n) for n in MODELS)
    print("OK" if total == 0 else f"{total} differences")
    sys.exit(1 if total else 0)
