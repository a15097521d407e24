#!/usr/bin/python3
"""Reads the CIFs vqdist wrote for the test models back with gemmi and
recomputes every bond, angle and torsion angle from the CIF's own atom sites,
symmetry operators and site-symmetry codes; the space group the CIF names
(number, Hall symbol, crystal system) must be the one gemmi finds from the
operators.

    /usr/bin/python3 tests/geometry/check_cif_gemmi.py > tests/geometry/check_cif_gemmi.out

The CIFs are tests/fixtures/geometry/MODEL/vq_dis.cif (written by
test_vqdist with VQ_UPDATE_FIXTURES=1) and thpp/vq_dis_cov.cif, the refined
thpp with its covariance file.  A value must agree with the recomputed one
within half a unit of its last printed digit (plus 1e-9, and 1e-6 of its
size: vqdist turns the cell's angles into cosines with pi/180 in single
precision, 4e-7 off, which shows in the sixth digit of a value whose s.u. is
that of a well-measured cell alone), and its s.u., when printed, must be
positive.  In vq_dis_cov.cif the s.u. are checked as well:
those of bonds, angles and torsions against the numpy Jacobian of
su_reference.txt, of the coordinates against the square roots of the
diagonal of vq.cov, of U_eq against cctbx's (su_reference.txt), each within
one unit of its last printed digit; a value without s.u. in the model has
none in the CIF.  The script exits with status 1 on any difference.
"""
import os
import re
import sys

import gemmi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "fixtures", "geometry")
MODELS = [("thpp", "vq_dis.cif"), ("coesite", "vq_dis.cif"), ("magnetite", "vq_dis.cif"),
          ("thpp", "vq_dis_cov.cif")]
single_angle = 1e-6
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


def reference_su():
    """{key: su} from su_reference.txt: numpy s.u. of the geometry, U_eq s.u."""
    out = {}
    for line in open(os.path.join(HERE, "su_reference.txt")):
        w = line.split()
        if w[0] in ("DIST", "ANGLE", "TORSION"):
            out[(w[0], " ".join(w[1:-3]))] = float(w[-1])
        elif w[0] == "UEQ":
            out[("UEQ", w[1])] = float(w[3])
    return out


def coordinate_su(name):
    """{(label, axis): su} from the diagonal of vq.cov (codes 1 to 3)."""
    from make_su_reference import read_cov
    from make_gemmi_reference import read_atoms
    c, atom, code = read_cov(os.path.join(FIX, name, "vq.cov"))
    labels = [a[0] for a in read_atoms(os.path.join(FIX, name, "vq.res"))]
    return {(labels[atom[p] - 1], code[p] - 1): c[p, p] ** 0.5 for p in range(len(atom))
            if 1 <= code[p] <= 3 and atom[p] >= 1}


def code_text(code):
    n, klm = code.split("_")
    return f"{n} {int(klm[0]) - 5} {int(klm[1]) - 5} {int(klm[2]) - 5}"


def check(name, file):
    with_su = file == "vq_dis_cov.cif"
    ref = reference_su() if with_su else {}
    doc = gemmi.cif.read(os.path.join(FIX, name, file))
    b = doc.sole_block()
    cell = gemmi.UnitCell(*(gemmi.cif.as_number(b.find_value("_cell_" + k))
                            for k in ["length_a", "length_b", "length_c", "angle_alpha", "angle_beta",
                                      "angle_gamma"]))
    ops = [gemmi.Op(t.lower()) for t in b.find_loop("_space_group_symop_operation_xyz")]
    ids = [int(v) for v in b.find_loop("_space_group_symop_id")]
    assert ids == list(range(1, len(ops) + 1)), name
    # The space group the CIF names is the one gemmi finds from its operators.
    sg = gemmi.find_spacegroup_by_ops(gemmi.GroupOps(ops))
    named = {k: b.find_value("_space_group_" + k) for k in ("IT_number", "name_Hall", "crystal_system")}
    if sg is None or named["IT_number"] is None:
        print(f"{name}/{file}: the space group is not named (gemmi: {sg and sg.hall})")
        return 1
    if (int(named["IT_number"]) != sg.number or gemmi.cif.as_string(named["name_Hall"]).split() != sg.hall.split()
            or gemmi.cif.as_string(named["crystal_system"]) != sg.crystal_system_str()):
        print(f"{name}/{file}: the space group {[gemmi.cif.as_string(v) for v in named.values()]}, gemmi: "
              f"{sg.number} {sg.hall} {sg.crystal_system_str()}")
        return 1
    sites = {}
    for row in b.find("_atom_site_", ["label", "fract_x", "fract_y", "fract_z"]):
        sites[row[0]] = [gemmi.cif.as_number(row[k]) for k in (1, 2, 3)]
    if with_su:
        # The coordinates are rounded to their s.u. in this CIF: the geometry
        # is recomputed from the model's, which the CIF's must round to.
        from make_gemmi_reference import read_atoms
        sites = {label: x for label, x in read_atoms(os.path.join(FIX, name, "vq.res"))}
    counts = {"bonds": 0, "angles": 0, "torsions": 0, "s.u.": 0}
    bad = 0

    def compare(kind, text, calc, what, ref_su=None):
        nonlocal bad
        v, tol, su = number(text)
        counts[kind] = counts.get(kind, 0) + 1
        if abs(v - calc) > tol + single_angle * abs(calc) or (su is not None and int(su) <= 0):
            bad += 1
            print(f"  {name} {kind}: {what}: CIF {text}, recomputed {calc:.6f}")
        if ref_su is not None:
            counts["s.u."] += 1
            printed = int(su) * 2 * tol if su is not None else 0.0
            if (ref_su == 0.0) != (su is None) or abs(printed - ref_su) > 2 * tol + 1e-9:
                bad += 1
                print(f"  {name} {kind}: {what}: CIF {text}, s.u. expected {ref_su:.6g}")

    for r in b.find("_geom_bond_", ["atom_site_label_1", "atom_site_label_2", "distance", "site_symmetry_1",
                                    "site_symmetry_2"]):
        if r[0] == "?":
            continue
        p1 = site_position(b, ops, r[3], r[0], sites, cell)
        p2 = site_position(b, ops, r[4], r[1], sites, cell)
        key = ("DIST", f"{r[0]} {r[1]} {code_text(r[4])}")
        compare("bonds", r[2], p1.dist(p2), f"{r[0]}-{r[1]} {r[4]}", ref.get(key, -1) if with_su else None)
    for r in b.find("_geom_angle", ["_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", "",
                                    "_site_symmetry_1", "_site_symmetry_2", "_site_symmetry_3"]):
        if r[0] == "?":
            continue
        p = [site_position(b, ops, r[4 + k], r[k], sites, cell) for k in range(3)]
        key = ("ANGLE", f"{r[0]} {code_text(r[4])} {r[1]} {r[2]} {code_text(r[6])}")
        rkey = ("ANGLE", f"{r[2]} {code_text(r[6])} {r[1]} {r[0]} {code_text(r[4])}")
        compare("angles", r[3], gemmi.calculate_angle(*p) * 180 / 3.141592653589793, "-".join(r[k] for k in range(3)),
                ref.get(key, ref.get(rkey, -1)) if with_su else None)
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
        key = ("TORSION", f"{r[0]} {code_text(r[5])} {r[1]} {r[2]} {code_text(r[7])} {r[3]}")
        compare("torsions", r[4], t, "-".join(r[k] for k in range(4)), ref.get(key, -1) if with_su else None)
    if with_su:
        coords = coordinate_su(name)
        for r in b.find("_atom_site_", ["label", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv"]):
            if r[0] not in sites:  # a dummy atom of the local axes (occupancy 0): no parameter of vq.cov
                continue
            for k in range(3):
                v = sites[r[0]][k]
                compare("coordinates", r[1 + k], v, f"{r[0]} {'xyz'[k]}", coords.get((r[0], k), 0.0))
            if ("UEQ", r[0]) in ref:
                v, _, _ = number(r[4])
                compare("U_eq", r[4], v, f"{r[0]} U_eq", ref[("UEQ", r[0])])
    su = f", {counts['s.u.']} s.u. against the covariance file" if with_su else ""
    print(f"{name}/{file}: {counts['bonds']} bonds, {counts['angles']} angles, {counts['torsions']} torsions "
          f"recomputed by gemmi {gemmi.__version__}{su}, {bad} differences")
    return bad


if __name__ == "__main__":
    total = sum(check(n, f) for n, f in MODELS)
    print("OK" if total == 0 else f"{total} differences")
    sys.exit(1 if total else 0)
