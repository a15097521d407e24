#!/usr/bin/python3
"""Fixtures and reference data for the tests of vqnefa.

1. Writes SHELX instruction and reflection files (tests/fixtures/nefa/) for
   structures of the Crystallography Open Database shipped with Debian's
   libavogadro-data (/usr/share/avogadro2/crystals) and for two molecules
   of ideal geometry written for the tests; the set-up engine turns them into
   vq.mas and vq.inp through its SHELX route.
2. For those structures and thpp (tests/fixtures/thpp/thpp.ins) writes what
   independent packages see (nefa_reference.txt beside this script):
   - the cell matrix and its inverse (gemmi),
   - the number of symmetry operators with inversion and centring (gemmi),
   - the occupancy flag of every atom (0 full, 1 partial on a special
     position, -1 partial elsewhere; gemmi's special-position test),
   - the covalent neighbours of every atom with their distances, found with
     gemmi's NeighborSearch over all symmetry images under the program's rule:
     d <= r(i) + r(j) + 0.2 A, d >= 0.5 A, two disordered atoms of different
     occupancy never bonded, nor two disordered hydrogen atoms, a second
     atom on an accepted site left out,
   - the rings of 3 to 8 atoms of the bond graph of the complete molecules
     without disordered atoms: every simple cycle (networkx.simple_cycles on
     the graph with both directions of every bond), one per set of atoms,
     and the r.m.s. deviation of each from its least-squares plane
     (numpy.linalg.eigh).

Run once with /usr/bin/python3 (Debian's python3-gemmi, python3-networkx,
python3-numpy); the output is committed.
"""

import math
import os
import re
from fractions import Fraction

import gemmi
import networkx as nx
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FIXTURES = os.path.join(TOP, "tests", "fixtures", "nefa")
COD = "/usr/share/avogadro2/crystals"

# Covalent radii of the program's element table (Angstrom, as single
# precision values).
RADII = {"H": 0.32, "C": 0.77, "N": 0.70, "O": 0.66, "F": 0.64, "Ca": 1.97, "Fe": 1.24, "W": 1.37}
BOND_TOL = 0.2


def f32(x):
    return float(np.float32(x))


def radius(el):
    return f32(RADII[el])


# ---------------------------------------------------------------- fixtures --

LATT_CODE = {"P": 1, "I": 2, "R": 3, "F": 4, "A": 5, "B": 6, "C": 7}


def shelx_ops(sg):
    """The LATT code and the SYMM cards of a space group."""
    ops = sg.operations()
    centric = ops.is_centrosymmetric()
    cards = []
    for op in ops.sym_ops:
        if op.triplet() == "x,y,z":
            continue
        # A centrosymmetric group with the inversion at the origin: SHELX adds
        # the inverted operators itself.
        if centric and op.det_rot() < 0:
            continue
        cards.append(op.triplet().upper())
    n = LATT_CODE[sg.hm[0]]
    return (n if centric else -n), cards


def write_shelx(name, cell, sg, sites, hkls, title):
    """sites: (label, element, fract, occupancy) with crystallographic occupancy."""
    latt, cards = shelx_ops(sg)
    elements = []
    for _, el, _, _ in sites:
        if el not in elements:
            elements.append(el)
    gcell = small_structure(cell, sg, []).cell
    lines = ["TITL %s %s" % (name, title),
             "CELL 0.71073 %.4f %.4f %.4f %.3f %.3f %.3f" % tuple(cell),
             "ZERR 4 0.0001 0.0001 0.0001 0.001 0.001 0.001",
             "LATT %d" % latt]
    lines += ["SYMM " + c for c in cards]
    lines.append("SFAC " + " ".join(elements))
    lines.append("UNIT " + " ".join("4" for _ in elements))
    lines.append("L.S. 4")
    lines.append("FVAR 1.0")
    for label, el, fr, occ in sites:
        images = gcell.is_special_position(gemmi.Fractional(*fr), 0.005)
        sof = 10.0 + occ / (images + 1)
        lines.append("%-5s %d %9.5f %9.5f %9.5f %9.5f %8.5f" % (label, elements.index(el) + 1, fr[0], fr[1], fr[2],
                                                                  sof, 0.02))
    lines += ["HKLF 4", "END"]
    with open(os.path.join(FIXTURES, name + ".ins"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(FIXTURES, name + ".hkl"), "w") as f:
        for h, k, l, i in hkls:
            f.write("%4d%4d%4d%8.2f%8.2f\n" % (h, k, l, i, math.sqrt(i) + 1.0))
        f.write("%4d%4d%4d%8.2f%8.2f\n" % (0, 0, 0, 0.0, 0.0))


def intensities(cell, sg, sites):
    """A few |F|^2 of the structure (gemmi), for a reflection file."""
    ss = small_structure(cell, sg, sites)
    calc = gemmi.StructureFactorCalculatorX(ss.cell)
    out = []
    for hkl in [(1, 0, 0), (0, 1, 1), (1, 1, 0), (1, 1, 1), (2, 0, 0), (0, 2, 0), (0, 0, 2), (2, 1, 1), (1, 2, 1),
                (1, 1, 2), (2, 2, 0), (0, 2, 2), (3, 1, 1), (2, 2, 2), (4, 0, 0)]:
        if sg.operations().is_systematically_absent(list(hkl)):
            continue
        f = calc.calculate_sf_from_small_structure(ss, list(hkl))
        out.append((hkl[0], hkl[1], hkl[2], max(abs(f) ** 2 / 10.0, 1.0)))
    # On a scale that the columns of the file hold (F8.2).
    top = max(i for _, _, _, i in out)
    if top > 99999.0:
        out = [(h, k, l, max(i * 50000.0 / top, 1.0)) for h, k, l, i in out]
    return out


def small_structure(cell, sg, sites):
    ss = gemmi.SmallStructure()
    ss.cell = gemmi.UnitCell(*cell)
    ss.spacegroup_hm = sg.xhm()
    for label, el, fr, occ in sites:
        s = gemmi.SmallStructure.Site()
        s.label = label
        s.type_symbol = el
        s.element = gemmi.Element(el)
        s.fract = gemmi.Fractional(*fr)
        s.occ = occ
        ss.add_site(s)
    ss.setup_cell_images()
    return ss


def cod_sites(path, names):
    """Sites of a COD file as (label, element, fract, occupancy), renamed."""
    st = gemmi.read_small_structure(path)
    out = []
    for site in st.sites:
        el = site.element.name
        if el == "X":  # a label such as OW1 (water oxygen) names no element by itself
            el = gemmi.Element(site.label[0]).name
        out.append((names.get(site.label, site.label), el, (site.fract.x, site.fract.y, site.fract.z), site.occ))
    return st, out


def ideal_benzene():
    """Benzene of ideal geometry (C-C 1.39, C-H 1.08 A) with its centre on the
    inversion centre at the origin of a P2_1/c cell: C1-C3 and H1-H3 are the
    asymmetric unit."""
    cell = (7.39, 9.42, 6.81, 90.0, 97.0, 90.0)
    gc = gemmi.UnitCell(*cell)
    # The ring plane, turned out of the cell axes.
    u = np.array([0.8, 0.5, 0.33])
    u /= np.linalg.norm(u)
    v = np.cross(u, np.array([0.1, -0.3, 0.9]))
    v /= np.linalg.norm(v)
    sites = []
    for k in range(3):
        phi = math.radians(60.0 * k + 10.0)
        d = math.cos(phi) * u + math.sin(phi) * v
        for el, r, lab in (("C", 1.39, "C%d" % (k + 1)), ("H", 1.39 + 1.08, "H%d" % (k + 1))):
            p = gc.fractionalize(gemmi.Position(*(r * d)))
            sites.append((lab, el, (p.x, p.y, p.z), 1.0))
    sites.sort(key=lambda s: s[1] != "C")
    return cell, gemmi.SpaceGroup("P 1 21/c 1"), sites


def ideal_naphthalene():
    """Naphthalene of ideal geometry (all bonds of the rings 1.40 A, C-H
    1.08 A) in a general position of a P2_1/c cell: two six-membered rings
    sharing a bond."""
    cell = (14.0, 16.0, 18.0, 90.0, 100.0, 90.0)
    gc = gemmi.UnitCell(*cell)
    a = 1.40
    h = a * math.sqrt(3) / 2
    centres = [(-h, 0.0), (h, 0.0)]
    pts = {}
    for cx, cy in centres:
        for k in range(6):
            ang = math.radians(60 * k + 30)
            p = (round(cx + a * math.cos(ang), 6), round(cy + a * math.sin(ang), 6))
            pts[p] = None
    carbons = sorted(pts.keys())
    sites = []
    origin = np.array(gc.orthogonalize(gemmi.Fractional(0.25, 0.25, 0.05)).tolist())
    for n, (x, y) in enumerate(carbons):
        p = gc.fractionalize(gemmi.Position(*(origin + np.array([x, y, 0.0]))))
        sites.append(("C%d" % (n + 1), "C", (p.x, p.y, p.z), 1.0))
    # Hydrogen atoms on the carbons with two carbon neighbours.
    nh = 0
    for (x, y) in carbons:
        near = [q for q in carbons if 0.1 < math.dist((x, y), q) < 1.5]
        if len(near) != 2:
            continue
        mx = sum(q[0] for q in near) / 2
        my = sum(q[1] for q in near) / 2
        dx, dy = x - mx, y - my
        n = math.hypot(dx, dy)
        nh += 1
        p = gc.fractionalize(gemmi.Position(*(origin + np.array([x + 1.08 * dx / n, y + 1.08 * dy / n, 0.0]))))
        sites.append(("H%d" % nh, "H", (p.x, p.y, p.z), 1.0))
    return cell, gemmi.SpaceGroup("P 1 21/c 1"), sites


def small_molecules():
    """Molecules of textbook geometry (bond lengths and angles rounded to
    0.01 A and a degree or so), each labelled by a letter and placed 10 A
    apart in a P1 cell of 30 A: methanol (A), acetic acid (B), phenol (C),
    water (D), acetamide (E), nitrobenzene (F), fluoromethane (G) and the
    acetate ion (H)."""
    methyl = [("H", (-0.363, 1.028, 0.0)), ("H", (-0.363, -0.514, 0.890)), ("H", (-0.363, -0.514, -0.890))]

    def ring(substituent):
        atoms = []
        for k in range(6):
            a = math.radians(60 * k)
            atoms.append(("C", (1.39 * math.cos(a), 1.39 * math.sin(a), 0.0)))
        for k in range(1, 6):
            a = math.radians(60 * k)
            atoms.append(("H", (2.47 * math.cos(a), 2.47 * math.sin(a), 0.0)))
        return atoms + substituent

    molecules = {
        "A": [("C", (0, 0, 0)), ("O", (1.43, 0, 0)), ("H", (1.735, 0.91, 0))] + methyl,
        "B": [("C", (0, 0, 0)), ("C", (1.50, 0, 0)), ("O", (2.10, 1.05, 0)), ("O", (2.17, -1.13, 0)),
              ("H", (3.13, -1.05, 0))] + methyl,
        "C": ring([("O", (2.75, 0, 0)), ("H", (3.0625, 0.9077, 0))]),
        "D": [("O", (0, 0, 0)), ("H", (0.9572, 0, 0)), ("H", (-0.2397, 0.9267, 0))],
        "E": [("C", (0, 0, 0)), ("C", (1.51, 0, 0)), ("O", (2.13, 1.06, 0)), ("N", (2.19, -1.17, 0)),
              ("H", (3.19, -1.12, 0)), ("H", (1.72, -2.06, 0))] + methyl,
        "F": ring([("N", (2.86, 0, 0)), ("O", (3.47, 1.057, 0)), ("O", (3.47, -1.057, 0))]),
        "G": [("C", (0, 0, 0)), ("F", (1.39, 0, 0))] + methyl,
        "H": [("C", (0, 0, 0)), ("C", (1.52, 0, 0)), ("O", (2.15, 1.08, 0)), ("O", (2.15, -1.08, 0))] + methyl,
    }
    cell = (30.0, 30.0, 30.0, 90.0, 90.0, 90.0)
    sites = []
    for n, (letter, atoms) in enumerate(molecules.items()):
        centre = np.array([5.0 + 10.0 * (n % 3), 5.0 + 10.0 * ((n // 3) % 3), 5.0 + 10.0 * (n // 9)])
        counts = {}
        for el, xyz in atoms:
            counts[el] = counts.get(el, 0) + 1
            f = (centre + np.array(xyz)) / 30.0
            sites.append(("%s%d%s" % (el, counts[el], letter), el, tuple(f), 1.0))
    return cell, gemmi.SpaceGroup("P 1"), sites


# --------------------------------------------------------------- reference --

def read_ins(path):
    """Cell, space group and sites (label, element, fract, occupancy) of a
    SHELX file as the set-up engine reads it (free variables, continuation
    lines)."""
    text = open(path).read().splitlines()
    lines, joined = [], ""
    for raw in text:
        line = raw.split("!")[0].rstrip()
        if joined:
            line = joined + " " + line
            joined = ""
        if line.endswith("="):
            joined = line[:-1]
            continue
        lines.append(line)
    cell, latt, cards, sfac, fvar, sites = None, 1, [], [], [1.0], []
    for line in lines:
        w = line.split()
        if not w:
            continue
        key = w[0].upper()
        if key == "CELL":
            cell = tuple(float(x) for x in w[2:8])
        elif key == "LATT":
            latt = int(w[1])
        elif key == "SYMM":
            cards.append(line[4:].strip())
        elif key == "SFAC":
            sfac = w[1:]
        elif key == "FVAR":
            fvar += [float(x) for x in w[1:]]
        elif key in ("TITL", "ZERR", "UNIT", "L.S.", "PLAN", "MORE", "FMAP", "REM", "WGHT", "EXYZ", "PART", "HKLF",
                     "END", "ANIS", "ACTA", "LIST", "CONF", "BOND"):
            continue
        elif len(w) >= 6 and re.match(r"^\d+$", w[1]):
            el = sfac[int(w[1]) - 1]
            sof = float(w[5])
            m = int(abs(sof) // 10) if abs(sof) >= 10 else 0
            p = abs(sof) - 10 * m
            if m == 1:
                occ = p
            elif m > 1:
                occ = p * fvar[m - 1] if sof > 0 else p * (1.0 - fvar[m - 1])
            else:
                occ = sof
            sites.append((w[0], el, tuple(float(x) for x in w[2:5]), occ))
    # The group from the cards, the inversion and the centring vectors.
    def triplet(card):
        # Decimal translations (0.5-X) as fractions, which gemmi reads.
        t = card.lower().replace(" ", "")
        return re.sub(r"\d*\.\d+", lambda m: str(Fraction(m.group(0)).limit_denominator(12)), t)

    ops = [gemmi.Op("x,y,z")] + [gemmi.Op(triplet(c)) for c in cards]
    if latt > 0:
        ops += [gemmi.Op("-x,-y,-z") * op for op in ops]
    letter = "PIRFABC"[abs(latt) - 1]
    centring = {"P": ["0,0,0"], "I": ["0,0,0", "1/2,1/2,1/2"], "C": ["0,0,0", "1/2,1/2,0"],
                "F": ["0,0,0", "1/2,1/2,0", "0,1/2,1/2", "1/2,0,1/2"]}[letter]
    full = []
    for c in centring:
        t = gemmi.Op("x+%s,y+%s,z+%s" % tuple(c.split(",")))
        full += [t * op for op in ops]
    sg = gemmi.find_spacegroup_by_ops(gemmi.GroupOps(full))
    return cell, sg, sites, len(ops) * len(centring)


def vq_label(label, el):
    """The label as the set-up engine writes it: the element, then the rest
    of the SHELX label in parentheses, in upper case."""
    rest = label[len(el):] if label.upper().startswith(el.upper()) else label
    return (el + "(" + rest + ")").upper()


def occupancy_flags(cell, sg, sites):
    gc = small_structure(cell, sg, []).cell
    flags = []
    for _, _, fr, occ in sites:
        if occ == 1.0:
            flags.append(0)
        else:
            flags.append(1 if gc.is_special_position(gemmi.Fractional(*fr), 0.005) > 0 else -1)
    return flags


class Images:
    """Every image of the atoms near a point: each atom under every operator
    of the space group (gemmi) and the lattice translations that bring it
    near the point.  (gemmi's NeighborSearch of version 0.5.7 misses some
    bonds in the monoclinic whewellite cell, so the images are enumerated.)"""

    def __init__(self, cell, sg, sites, rmax=4.0):
        self.cell = gemmi.UnitCell(*cell)
        self.orth = np.array(self.cell.orthogonalization_matrix.tolist())
        self.rmax = rmax
        self.images = []  # (atom index, fractional position)
        for k, (_, _, fr, _) in enumerate(sites):
            for op in sg.operations():
                self.images.append((k, np.array(op.apply_to_xyz(list(fr)))))
        self.sites = sites

    def position(self, i):
        return gemmi.Position(*(self.orth @ np.array(self.sites[i][2])))

    def near(self, pos):
        """(atom index, Cartesian position, distance) within rmax of pos."""
        fp = np.array(self.cell.fractionalize(pos).tolist())
        x = np.array([pos.x, pos.y, pos.z])
        shifts = np.array([(a, b, c) for a in range(-2, 3) for b in range(-2, 3) for c in range(-2, 3)])
        seen = []
        for k, f in self.images:
            base = f + np.floor(fp - f + 0.5)
            for t in shifts:
                q = self.orth @ (base + t)
                d = float(np.linalg.norm(q - x))
                if d > self.rmax:
                    continue
                p = gemmi.Position(*q)
                if any(p.dist(o) < 1e-4 for _, o, _ in seen):
                    continue
                seen.append((k, p, d))
        return seen


def covalent_neighbours(cell, sg, sites, flags):
    im = Images(cell, sg, sites)
    out = []
    for i, (_, el, _, occ) in enumerate(sites):
        cand = []
        for k, p, d in im.near(im.position(i)):
            if d < 1e-6:
                continue  # the atom itself
            elk, occk = sites[k][1], sites[k][3]
            if flags[i] == -1 and flags[k] == -1 and abs(occ - occk) > 0.01:
                continue
            if flags[i] == -1 and flags[k] == -1 and el == "H" and elk == "H":
                continue
            if d > radius(el) + radius(elk) + f32(BOND_TOL) or d < 0.5:
                continue
            cand.append((d, k, p))
        # A second atom on an accepted site is left out: candidates are taken
        # in increasing atom number.
        cand.sort(key=lambda c: c[1])
        kept = []
        for d, k, p in cand:
            if any(p.dist(q) <= 0.01 for _, _, q in kept):
                continue
            kept.append((d, k, p))
        kept.sort(key=lambda c: c[0])
        out.append([(k, d) for d, k, _ in kept])
    return out


def rings(cell, sg, sites, flags, lo=3, hi=8):
    """The simple cycles (sizes lo..hi) of the bond graph of the complete
    molecules, disordered atoms left out, one per set of atoms; each ring as
    its sorted atom indices (of the asymmetric unit) with the sigma of its
    plane."""
    g = nx.Graph()
    nodes = {}

    def key(p):
        return (round(p.x, 3), round(p.y, 3), round(p.z, 3))

    im = Images(cell, sg, sites)
    todo = []
    for i in range(len(sites)):
        if flags[i] == -1:
            continue
        p = im.position(i)
        nodes[key(p)] = (i, p)
        todo.append(key(p))
    done = set()
    while todo:
        kp = todo.pop()
        if kp in done:
            continue
        done.add(kp)
        i, p = nodes[kp]
        for k, q, d in im.near(p):
            if d < 1e-6 or flags[k] == -1:
                continue
            if d > radius(sites[i][1]) + radius(sites[k][1]) + f32(BOND_TOL):
                continue
            kq = key(q)
            if kq not in nodes:
                nodes[kq] = (k, q)
                if len(nodes) > 2000:
                    raise RuntimeError("not a molecular structure")
                todo.append(kq)
            g.add_edge(kp, kq)
    out = []
    seen = set()
    for cyc in nx.simple_cycles(g.to_directed()):
        if not lo <= len(cyc) <= hi or frozenset(cyc) in seen:
            continue
        seen.add(frozenset(cyc))
        pts = np.array([[nodes[c][1].x, nodes[c][1].y, nodes[c][1].z] for c in cyc])
        out.append((sorted(nodes[c][0] for c in cyc), sigma(pts)))
    out.sort()
    return out


def sigma(pts):
    c = pts.mean(axis=0)
    s = (pts - c).T @ (pts - c)
    w, v = np.linalg.eigh(s)
    n = v[:, 0]
    d = (pts - c) @ n
    k = len(pts)
    return math.sqrt((d @ d) / (k - 3) if k > 3 else d @ d)


def part_matrix(cell):
    """The program's cell matrix: angles through pi/180 in single precision."""
    a, b, c, al, be, ga = cell
    rad = 0.017453293005625408
    ca, cb, cg, sg = math.cos(al * rad), math.cos(be * rad), math.cos(ga * rad), math.sin(ga * rad)
    c2 = c * (ca - cb * cg) / sg
    return np.array([[a, b * cg, c * cb], [0, b * sg, c2], [0, 0, math.sqrt(c * c - (c * cb) ** 2 - c2 * c2)]])


def reference(name, path, molecular, out):
    cell, sg, sites, nops = read_ins(path)
    flags = occupancy_flags(cell, sg, sites)
    orth = np.array(gemmi.UnitCell(*cell).orthogonalization_matrix.tolist())
    frac = np.array(gemmi.UnitCell(*cell).fractionalization_matrix.tolist())
    out.append("structure %s %s" % (name, "molecular" if molecular else "network"))
    for r in orth:
        out.append("orth %15.8f %15.8f %15.8f" % tuple(r))
    for r in frac:
        out.append("frac %15.8f %15.8f %15.8f" % tuple(r))
    out.append("nsym %d" % nops)
    labels = [vq_label(s[0], s[1]) for s in sites]
    nei = covalent_neighbours(cell, sg, sites, flags)
    for i in range(len(sites)):
        out.append("atom %d %s %d %d" % (i + 1, labels[i], flags[i], len(nei[i])) +
                   "".join(" %s %.4f" % (labels[k], d) for k, d in nei[i]))
    if molecular:
        for members, s in rings(cell, sg, sites, flags):
            out.append("ring %d %.4f %s" % (len(members), s, " ".join(labels[m] for m in members)))
    out.append("end")


def main():
    os.makedirs(FIXTURES, exist_ok=True)
    made = []
    # A molecule on an inversion centre (Fe on -1 of P2_1/a).
    st, sites = cod_sites(os.path.join(COD, "other", "C10H10Fe-Ferrocene.cif"), {"Fe": "Fe1"})
    sites = [(l.replace("(", "").replace(")", ""), e, f, o) for l, e, f, o in sites]
    made.append(("ferrocene", st.cell.parameters, gemmi.SpaceGroup(st.spacegroup_hm), sites, True, "COD 2101932"))
    # P2_1/c without special positions; partly occupied water hydrogen atoms.
    st, sites = cod_sites(os.path.join(COD, "other", "Ca2C4O10H2.57-Oxalate-Whewellite.cif"), {})
    made.append(("whewellite", st.cell.parameters, gemmi.SpaceGroup(st.spacegroup_hm), sites, False,
                 "COD whewellite"))
    # Hexagonal: ordered ice Ih, P6_3cm.
    st, sites = cod_sites(os.path.join(COD, "ice", "H2O-Ice-Ih.cif"), {})
    made.append(("ice_ih", st.cell.parameters, gemmi.SpaceGroup(st.spacegroup_hm), sites, False, "COD 1011023"))
    # Cubic: diamond, Fd-3m, in origin choice 2 (inversion at the origin).
    made.append(("diamond", (3.56679, 3.56679, 3.56679, 90.0, 90.0, 90.0), gemmi.SpaceGroup("F d -3 m:2"),
                 [("C1", "C", (0.125, 0.125, 0.125), 1.0)], False, "COD diamond, origin choice 2"))
    cell, sg, sites = ideal_benzene()
    made.append(("benzene", cell, sg, sites, True, "ideal geometry"))
    cell, sg, sites = ideal_naphthalene()
    made.append(("naphthalene", cell, sg, sites, True, "ideal geometry"))

    cell, sg, sites = small_molecules()
    write_shelx("molecules", cell, sg, sites, intensities(cell, sg, sites), "small molecules")
    # An element after krypton on a special position: scheelite CaWO4,
    # I4_1/a (origin choice 2), W and Ca on -4 sites, the cell and oxygen
    # position of the published structure (no reference: as an inorganic
    # structure the program completes it in the home cell only).
    cell, sg = (5.243, 5.243, 11.376, 90.0, 90.0, 90.0), gemmi.SpaceGroup("I 41/a :2")
    sites = [("W1", "W", (0.0, 0.25, 0.125), 1.0), ("Ca1", "Ca", (0.0, 0.25, 0.625), 1.0),
             ("O1", "O", (0.1507, 0.0086, 0.2106), 1.0)]
    write_shelx("scheelite", cell, sg, sites, intensities(cell, sg, sites), "scheelite CaWO4")

    out = ["# vqnefa reference: written by make_nefa_reference.py (gemmi %s, networkx %s, numpy %s)" %
           (gemmi.__version__, nx.__version__, np.__version__)]
    for name, cell, sg, sites, molecular, title in made:
        write_shelx(name, cell, sg, sites, intensities(cell, sg, sites), title)
        reference(name, os.path.join(FIXTURES, name + ".ins"), molecular, out)
    reference("thpp", os.path.join(TOP, "tests", "fixtures", "thpp", "thpp.ins"), True, out)
    with open(os.path.join(HERE, "nefa_reference.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
