#!/usr/bin/python3
"""Reference geometry of the vqdist test models, from gemmi and numpy.

    /usr/bin/python3 tests/geometry/make_gemmi_reference.py > tests/geometry/gemmi_reference.txt

Models: the refined thpp (tests/fixtures/geometry/thpp) and the three COD
structures set up by tests/fixtures/geometry/make_cod_models.py.  For each:

  CELL name a b c alpha beta gamma
  ORTH name B11 B12 B13 B21 ... B33     gemmi's orthogonalisation matrix
  VOLUME name V sV                       gemmi's volume; its s.u. by a numerical
                                         Jacobian over the six cell constants
                                         (CELLSD, uncorrelated)
  BOND name label_i label_j d x y z      every partner position within the bond
                                         range of the SELECT line (x y z: the
                                         partner's fractional coordinates next
                                         to atom i as stored)
  CONTACT name label_i label_j d x y z plain
                                         partners beyond the bond range and within
                                         the contact range, each pair once (j not
                                         before i); plain 1 for the untransformed
                                         partner in the same cell

The operator list is the one LATT and SYMM describe (inversion copies, then
the centring copies), as gemmi's GroupOps.  The partners come from a
brute-force search over all operators and lattice translations, the positions
of a partner reached by several operators counted once; gemmi's
NeighborSearch must find the same neighbours, or a part of them where it
misses images (see the note below; the script stops on any other difference).
"""
import itertools
from fractions import Fraction
import os
import re
import sys

import gemmi
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "fixtures", "geometry")
MODELS = ["thpp", "calcite", "magnetite", "coesite"]
RMIN = 0.009999999776482582
# gemmi's NeighborSearch (0.5.7) misses some images around a site at a cell
# corner (4 of the 6 Ca-O at 2.38 A around Ca at the origin of calcite, one
# O-O of O(3) at the origin of coesite): every neighbour it finds must be one
# of the brute-force ones, and the counts of both are written (NEIGHBOURS).


def read_master(path):
    cell = sd = None
    latt = ("C", "P")
    symm = []
    select = None
    lines = open(path).read().splitlines()
    for k, line in enumerate(lines):
        w = line.split()
        if not w:
            continue
        key = w[0].upper()
        if key == "CELL" and cell is None:
            cell = [float(x) for x in w[1:7]]
        elif key == "CELLSD" and sd is None:
            sd = [float(x) for x in w[1:7]]
        elif key == "LATT":
            latt = (w[1].upper(), w[2].upper())
        elif key.startswith("SYM"):
            symm.append(line.split(None, 1)[1].strip())
        elif len(w) > 1 and w[1].lstrip("*").upper() == "VQDIST" and w[0].upper() == "MODULE":
            select = lines[k + 1].split()
    rbond = float(select[2])
    rcontact = float(select[4])
    return cell, sd or [0.0] * 6, latt, symm, rbond, rcontact


def read_atoms(path):
    atoms = []
    num = r"[-+]?\d*\.?\d+(?:[eEdD][-+]?\d+)?"
    pat = re.compile(r"^(\S+)" + r"\s+(-?\d+)" * 11 + (r"\s+(" + num + ")") * 4 + r"\s*$")
    for line in open(path):
        m = pat.match(line)
        if m and not line.startswith("!"):
            g = m.groups()
            atoms.append((g[0], [float(g[12]), float(g[13]), float(g[14])]))
    return atoms


def triplet(card):
    """A SYMM card as gemmi reads it: decimal translations as fractions."""
    text = card.lower().replace(" ", "")
    return re.sub(r"\d*\.\d+", lambda m: str(Fraction(m.group(0)).limit_denominator(12)), text)


def operators(latt, symm):
    ops = [gemmi.Op("x,y,z")] + [gemmi.Op(triplet(s)) for s in symm]
    if latt[0] == "C":
        inv = gemmi.Op("-x,-y,-z")
        ops += [(inv * op).wrap() for op in ops]
    cen = {"P": [[0, 0, 0]], "A": [[0, 12, 12]], "B": [[12, 0, 12]], "C": [[12, 12, 0]], "I": [[12, 12, 12]],
           "R": [[16, 8, 8], [8, 16, 16]], "F": [[12, 12, 0], [12, 0, 12], [0, 12, 12]]}[latt[1]]
    if latt[1] != "P":
        cen = [[0, 0, 0]] + cen
    full = []
    for c in cen:
        for op in ops:
            full.append(op.translated(c).wrap() if c != [0, 0, 0] else op)
    return full


def volume_su(cell, sd):
    def vol(p):
        return gemmi.UnitCell(*p).volume
    g = []
    for k in range(6):
        h = 1e-6 * (1.0 if k < 3 else 1.0)
        p1 = list(cell); p2 = list(cell)
        p1[k] += h; p2[k] -= h
        g.append((vol(p1) - vol(p2)) / (2 * h))
    return float(np.sqrt(sum((gk * sk) ** 2 for gk, sk in zip(g, sd))))


def brute_force(uc, atoms, ops, rmax):
    """{(i, j): [(d, x)]} of partner positions within rmax, distinct positions once."""
    out = {}
    m = np.array(uc.orthogonalization_matrix.tolist())
    for i, (li, xi) in enumerate(atoms):
        xi = np.array(xi)
        for j, (lj, xj) in enumerate(atoms):
            found = []
            for s, op in enumerate(ops):
                if i == j and s == 0:
                    continue
                y = np.array(op.apply_to_xyz(xj))
                base = np.round(xi - y)
                for t in itertools.product(range(-3, 4), repeat=3):
                    p = y + base + np.array(t)
                    d = float(np.linalg.norm(m @ (xi - p)))
                    if d <= rmax and not any(np.all(np.abs(p - q) < 1e-5) for _, q in found):
                        found.append((d, p))
            if found:
                out[(i, j)] = found
    return out


def gemmi_neighbours(uc, atoms, ops, rmax):
    """{(i, j): sorted distances} from gemmi's NeighborSearch."""
    st = gemmi.SmallStructure()
    st.cell = uc
    sg = gemmi.find_spacegroup_by_ops(gemmi.GroupOps(ops))
    st.spacegroup_hm = sg.xhm()
    for label, x in atoms:
        site = gemmi.SmallStructure.Site()
        site.label = label
        site.fract = gemmi.Fractional(*x)
        site.type_symbol = "C"
        site.element = gemmi.Element("C")
        site.occ = 1.0
        st.add_site(site)
    st.setup_cell_images()
    ns = gemmi.NeighborSearch(st, rmax + 0.5).populate()
    out = {}
    for i, site in enumerate(st.sites):
        for mark in ns.find_site_neighbors(site, 0.001, rmax):
            d = uc.find_nearest_image(uc.orthogonalize(site.fract), mark.pos(), gemmi.Asu.Any).dist()
            out.setdefault((i, mark.atom_idx), []).append(round(d, 4))
    return {k: sorted(v) for k, v in out.items()}, sg


def main():
    for name in MODELS:
        d = os.path.join(FIX, name)
        cell, sd, latt, symm, rbond, rcontact = read_master(os.path.join(d, "vq.mas"))
        par = os.path.join(d, "vq.res") if os.path.exists(os.path.join(d, "vq.res")) else os.path.join(d, "vq.inp")
        atoms = read_atoms(par)
        ops = operators(latt, symm)
        uc = gemmi.UnitCell(*cell)
        print("CELL", name, *("%.6f" % v for v in cell))
        print("ORTH", name, *("%.10f" % v for row in uc.orthogonalization_matrix.tolist() for v in row))
        print("VOLUME", name, "%.8f" % uc.volume, "%.8f" % volume_su(cell, sd))

        brute = brute_force(uc, atoms, ops, rcontact)
        gem, sg = gemmi_neighbours(uc, atoms, ops, rcontact)
        n_mine = n_theirs = 0
        # Partners reached through their own lattice translates count in gemmi, not in the search.
        for (i, j), found in brute.items():
            mine = sorted(round(dd, 4) for dd, _ in found if dd >= 0.001)
            theirs = gem.get((i, j), [])
            n_mine += len(mine)
            n_theirs += len(theirs)
            if not all(theirs.count(v) <= mine.count(v) for v in theirs):
                sys.exit(f"{name}: {atoms[i][0]}-{atoms[j][0]}: brute force {mine} gemmi {theirs}")
        extra = [k for k in gem if k not in brute]
        if extra:
            sys.exit(f"{name}: gemmi finds pairs the brute force does not: {extra}")
        print("GROUP", name, sg.xhm().replace(" ", "_"), len(ops))
        print("NEIGHBOURS", name, "brute-force", n_mine, "gemmi", n_theirs)
        for (i, j), found in sorted(brute.items()):
            for dd, p in sorted(found, key=lambda e: (e[0], tuple(e[1]))):
                xyz = " ".join("%.6f" % v for v in p)
                if RMIN <= dd <= rbond:
                    print("BOND", name, atoms[i][0], atoms[j][0], "%.6f" % dd, xyz)
                elif dd > rbond and j >= i:
                    plain = int(np.all(np.abs(p - np.array(atoms[j][1])) < 1e-5))
                    print("CONTACT", name, atoms[i][0], atoms[j][0], "%.6f" % dd, xyz, plain)


if __name__ == "__main__":
    main()
