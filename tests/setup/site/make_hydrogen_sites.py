#!/usr/bin/python3
"""Fixtures and reference data for the tests of hydrogen atoms on special
positions.

1. Writes SHELX instruction and reflection files (tests/fixtures/site/):
   - struvite.ins/.hkl: struvite, (NH4)MgPO4.6H2O, Pmn2_1, from the COD file
     of Debian's libavogadro-data (neutron study, COD 9007674, public
     domain): N, two ammonium H, one water O and its two H on the mirror
     x = 0;
   - struvite_b.ins/.hkl: the same structure with a and b exchanged (Pnm2_1,
     the mirror y = 0 perpendicular to b);
   - formate.ins/.hkl: a sodium formate model of our own in C2/c: Na, and the
     C and H of the formate ion on the two-fold axis 0,y,1/4, the two O
     atoms related by it.
   F^2 to sin(theta)/lambda 0.6 computed by gemmi from the model (sigma
   3 % of F^2 plus 0.5).
2. Writes hydrogen_sites.txt beside this script: for every atom on a special
   position (gemmi's site test), the orthogonalisation matrix of the cell and
   the rotation parts of the site-symmetry operators of gemmi's space group
   (those that map the atom onto itself within 0.005 A).

Run once with /usr/bin/python3 (Debian's python3-gemmi); the output is
committed.
"""

import math
import os

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FIXTURES = os.path.join(TOP, "tests", "fixtures", "site")
STRUVITE = "/usr/share/avogadro2/crystals/other/(NH4)MgPO4-6(H2O)-Struvite.cif"
SMAX = 0.6


def element_of(label):
    return label[:2] if label[:2] in ("Mg", "Na") else label[0]


def small_structure(cell, hm, sites):
    ss = gemmi.SmallStructure()
    ss.cell = gemmi.UnitCell(*cell)
    ss.spacegroup_hm = hm
    for label, fr, uiso in sites:
        s = gemmi.SmallStructure.Site()
        s.label = label
        s.type_symbol = element_of(label)
        s.element = gemmi.Element(element_of(label))
        s.fract = gemmi.Fractional(*fr)
        s.u_iso = uiso
        ss.add_site(s)
    ss.setup_cell_images()
    # gemmi sums over all images of a site: an atom on a special position
    # counts with the occupancy 1 / (site order).
    for s in ss.sites:
        s.occ = 1.0 / (ss.cell.is_special_position(s.fract, 0.005) + 1)
    return ss


def site_ops(ss, fr):
    """Rotation parts of the operators that map the site onto itself."""
    x = gemmi.Fractional(*fr)
    ops = []
    for op in ss.find_spacegroup().operations():
        y = gemmi.Fractional(*op.apply_to_xyz([x.x, x.y, x.z]))
        d = [y.x - x.x, y.y - x.y, y.z - x.z]
        d = [v - round(v) for v in d]
        dist = ss.cell.orthogonalize(gemmi.Fractional(*d)).length()
        if dist < 0.005:
            ops.append([[op.rot[i][j] // op.DEN for j in range(3)] for i in range(3)])
    return ops


def write_fixture(name, title, cell, hm, sites, reference):
    ss = small_structure(cell, hm, sites)
    sg = ss.find_spacegroup()
    ops = sg.operations()
    centric = ops.is_centrosymmetric()
    cards = []
    for op in ops.sym_ops:
        if op.triplet() == "x,y,z" or (centric and op.det_rot() < 0):
            continue
        cards.append(op.triplet().upper())
    latt = {"P": 1, "C": 7}[sg.hm[0]]
    elements = []
    for label, _, _ in sites:
        if element_of(label) not in elements:
            elements.append(element_of(label))
    lines = ["TITL %s %s" % (name, title),
             "CELL 0.71073 %.4f %.4f %.4f %.3f %.3f %.3f" % tuple(cell),
             "ZERR 4 0.001 0.001 0.001 0.001 0.001 0.001",
             "LATT %d" % (latt if centric else -latt)]
    lines += ["SYMM " + c for c in cards]
    lines.append("SFAC " + " ".join(elements))
    lines.append("UNIT " + " ".join("4" for _ in elements))
    lines.append("L.S. 4")
    lines.append("FVAR 1.0")
    for label, fr, uiso in sites:
        images = ss.cell.is_special_position(gemmi.Fractional(*fr), 0.005)
        lines.append("%-5s %d %9.5f %9.5f %9.5f %9.5f %8.5f" % (label, elements.index(element_of(label)) + 1, fr[0],
                                                                  fr[1], fr[2], 10.0 + 1.0 / (images + 1), uiso))
    lines += ["HKLF 4", "END"]
    with open(os.path.join(FIXTURES, name + ".ins"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # F^2 of the unique reflections (h, k, l >= 0 serve for the Laue classes
    # mmm and, with l of both signs, 2/m).
    calc = gemmi.StructureFactorCalculatorX(ss.cell)
    hmax = [int(2 * SMAX * v) + 1 for v in cell[:3]]
    seen = set()
    rows = []
    for h in range(0, hmax[0] + 1):
        for k in range(0, hmax[1] + 1):
            for l in range(-hmax[2], hmax[2] + 1):
                hkl = [h, k, l]
                if hkl == [0, 0, 0] or ops.is_systematically_absent(hkl):
                    continue
                if 0.5 / ss.cell.calculate_d(hkl) > SMAX:
                    continue
                images = [op.apply_to_hkl(hkl) for op in ops.sym_ops]
                key = min(tuple(s * v for v in m) for m in images for s in (1, -1))
                if key in seen:
                    continue
                seen.add(key)
                f2 = abs(calc.calculate_sf_from_small_structure(ss, hkl)) ** 2
                rows.append((h, k, l, f2, 0.03 * f2 + 0.5))
    with open(os.path.join(FIXTURES, name + ".hkl"), "w") as f:
        for h, k, l, f2, sig in rows:
            f.write("%4d%4d%4d%8.2f%8.2f\n" % (h, k, l, f2, sig))
        f.write("%4d%4d%4d%8.2f%8.2f\n" % (0, 0, 0, 0.0, 0.0))

    orth = ss.cell.orthogonalization_matrix.tolist()
    reference.append("# %s: %d reflections" % (name, len(rows)))
    reference.append("%s|orth|%s" % (name, " ".join("%.10f" % orth[i][j] for i in range(3) for j in range(3))))
    for label, fr, _ in sites:
        rots = site_ops(ss, fr)
        if len(rots) < 2:
            continue
        reference.append("%s|%s|%s|%s" % (name, label, " ".join("%.6f" % v for v in fr),
                                          ";".join(" ".join(str(r[i][j]) for i in range(3) for j in range(3))
                                                   for r in rots)))


def struvite_sites():
    st = gemmi.read_small_structure(STRUVITE)
    return [(s.label, (s.fract.x, s.fract.y, s.fract.z), s.u_iso) for s in st.sites]


def formate_sites(cell):
    """Sodium formate of our own: the formate ion (C-H 1.10, C-O 1.25 A,
    O-C-O 125 degrees) with C and H on the two-fold axis 0,y,1/4 of C2/c, its
    plane through b and a; Na on the same axis (Na-O 2.35 A, no other contact
    closer than 2.4 A)."""
    gc = gemmi.UnitCell(*cell)
    c = gemmi.Fractional(0.0, 0.02, 0.25)
    pc = gc.orthogonalize(c)
    half = math.radians(62.5)
    bvec = gemmi.Position(0.0, 1.0, 0.0)  # b lies along the Cartesian y axis
    avec = gemmi.Position(1.0, 0.0, 0.0)  # a along x
    po = pc + avec * (1.25 * math.sin(half)) - bvec * (1.25 * math.cos(half))
    ph = pc + bvec * 1.10
    o = gc.fractionalize(po)
    h = gc.fractionalize(ph)
    return [("Na1", (0.0, 0.62, 0.25), 0.015),
            ("C1", (c.x, c.y, c.z), 0.015),
            ("O1", (o.x, o.y, o.z), 0.020),
            ("H1", (h.x, h.y, h.z), 0.030)]


def main():
    reference = ["# Atoms on special positions by gemmi (make_hydrogen_sites.py):",
                 "# fixture|orth|the 3 x 3 orthogonalisation matrix by rows",
                 "# fixture|label|x y z|site-symmetry rotations (fractional, by rows) separated by ';'"]
    sites = struvite_sites()
    cell = (6.955, 6.142, 11.218, 90.0, 90.0, 90.0)
    write_fixture("struvite", "struvite (NH4)MgPO4.6H2O, COD 9007674", cell, "P m n 21", sites, reference)
    swapped = [(label, (fr[1], fr[0], fr[2]), u) for label, fr, u in sites]
    write_fixture("struvite_b", "struvite (NH4)MgPO4.6H2O, COD 9007674, a and b exchanged",
                  (6.142, 6.955, 11.218, 90.0, 90.0, 90.0), "P n m 21", swapped, reference)
    cell = (6.19, 6.72, 6.49, 90.0, 121.7, 90.0)
    write_fixture("formate", "sodium formate model, C2/c", cell, "C 1 2/c 1", formate_sites(cell), reference)
    with open(os.path.join(HERE, "hydrogen_sites.txt"), "w") as f:
        f.write("\n".join(reference) + "\n")


if __name__ == "__main__":
    main()
