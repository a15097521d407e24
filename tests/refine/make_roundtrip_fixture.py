#!/usr/bin/env python3
"""Writes the round-trip fixture of the refinement: tests/fixtures/refine/roundtrip/.

A small non-centrosymmetric structure in P2_1 2_1 2 (orthorhombic, no polar
axis, so no floating origin): a water oxygen O1 on the two-fold axis
(0, 0, z) with its hydrogen H1, and a formamide-like molecule C1 N1 O2 H2 H3
in a general position.

  vq.mas        master file; the KEY table holds the site-symmetry conditions
                of O1 (x = y = 0, U13 = U23 = 0, only the m-even multipoles of
                the two-fold along the local Z axis, which points along c to
                the dummy atom DUM1), CON lines tie the kappa-primes of set 1.
  vq_true.inp   the true model: multipoles to l = 4 on O, C and N, dipoles on
                H, kappa sets 1 (O) and 2 (C) refined, O2 with third- and
                fourth-order Gram-Charlier terms, scale 1.
  vq.inp        the starting model: the true one perturbed (positions by
                0.01 Angstrom, U by 10 %, populations by 0.05, kappas by 0.02,
                Gram-Charlier terms by 10 %, scale by 5 %) with a fixed seed.
  vq_hkl.idx    the reflection indices (h, k >= 0, all l: Friedel mates
                included) to sin(theta)/lambda 1.0; the test computes F^2 of
                the true model for them.

Every value is written with the digits of the parameter-file writer, so that
the true model and the refined one compare on the same footing.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "refine", "roundtrip")

CELL = (7.8, 8.6, 5.6)
SMAX = 1.0
SYMM = [(1, 1, 1, 0.0, 0.0), (-1, -1, 1, 0.0, 0.0), (-1, 1, -1, 0.5, 0.5), (1, -1, -1, 0.5, 0.5)]

# Cartesian positions (Angstrom; the cell is orthogonal).
C1 = (2.0, 5.25, 1.25)


def add(a, b, f=1.0):
    return tuple(x + f * y for x, y in zip(a, b))


def polar(deg, r, tilt=0.0):
    t = math.radians(deg)
    return (r * math.cos(t), r * math.sin(t), r * tilt)


O1 = (0.0, 0.0, 0.15 * CELL[2])
H1 = add(O1, (0.60, 0.55, 0.45))
O2 = add(C1, polar(0, 1.23, 0.10))
N1 = add(C1, polar(120, 1.34, -0.08))
H2 = add(C1, polar(240, 1.09, 0.05))
H3 = add(N1, polar(60, 1.01, -0.05))
DUM1 = (0.0, 0.0, 0.5)


def frac(p):
    return tuple(round(x / a, 6) for x, a in zip(p, CELL))


# Populations: Pv, P00, then P11+ P11- P10, P20 P21+ P21- P22+ P22-, O, H.
def pops(pv, d, q, o, h):
    return [pv, 0.0] + d + q + o + h


# O1 on the two-fold along local Z: only m = 0 and even m.
O1_POP = pops(3.05, [0.0, 0.0, 0.06], [0.04, 0.0, 0.0, -0.03, 0.02], [0.02, 0.0, 0.0, 0.03, -0.02, 0.0, 0.0],
              [0.01, 0.0, 0.0, -0.02, 0.015, 0.0, 0.0, 0.01, -0.01])
# The occupancy of the site is 1/2, and the file holds occupancy-weighted
# populations.
O1_POP = [round(0.5 * x, 4) for x in O1_POP]

GENERAL = {
    "C1": pops(3.95, [0.03, -0.02, 0.05], [0.08, -0.03, 0.02, 0.05, -0.04],
               [0.25, 0.03, -0.02, 0.04, 0.01, 0.12, -0.03], [0.02, -0.01, 0.03, 0.01, -0.02, 0.015, 0.01, -0.01, 0.02]),
    "N1": pops(5.10, [0.04, 0.02, -0.03], [0.06, 0.02, -0.04, 0.03, 0.05],
               [0.20, -0.02, 0.03, 0.05, -0.01, 0.10, 0.02], [0.01, 0.02, -0.01, 0.02, 0.01, -0.015, 0.02, 0.01, -0.01]),
    "O2": pops(6.15, [-0.03, 0.02, 0.04], [-0.07, 0.03, -0.02, 0.06, 0.02],
               [0.03, 0.02, -0.04, 0.01, 0.03, -0.02, 0.01], [0.01, -0.01, 0.02, 0.01, 0.015, -0.01, 0.01, 0.02, -0.01]),
}
H_POP = pops(0.88, [0.0, 0.0, 0.14], [0.0] * 5, [0.0] * 7, [0.0] * 9)

# Gram-Charlier terms of O2 (C111 ... C123, D1111 ... D1233).
O2_C = [0.012, -0.008, 0.015, 0.004, -0.006, 0.005, 0.003, -0.004, 0.007, 0.002]
O2_D = [0.0015, 0.0012, -0.0010, 0.0004, -0.0003, 0.0005, 0.0002, -0.0004, 0.0003,
        0.0006, -0.0005, 0.0004, 0.0002, -0.0003, 0.0001]

# name, local axes (ATOM0 AX1 ATOM1 ATOM2 AX2 R/L), TP, TBL, KAP, LMX, SITESYM,
# Cartesian position, U (U11 U22 U33 U12 U13 U23 or Uiso), populations
ATOMS = [
    ("O1", ("DUM1", "Z", "O1", "H1", "X", "R"), 2, 1, 1, 4, "2", O1, (0.0250, 0.0220, 0.0180, 0.0030, 0.0, 0.0),
     O1_POP),
    ("H1", ("O1", "Z", "H1", "DUM1", "X", "R"), 1, 4, 4, 1, "1", H1, (0.035, 0, 0, 0, 0, 0), H_POP),
    ("C1", ("O2", "X", "C1", "N1", "Y", "R"), 2, 2, 2, 4, "1", C1, (0.0180, 0.0200, 0.0160, 0.0020, -0.0010, 0.0015),
     GENERAL["C1"]),
    ("N1", ("C1", "X", "N1", "H3", "Y", "R"), 2, 3, 3, 4, "1", N1, (0.0210, 0.0190, 0.0230, -0.0025, 0.0012, 0.0018),
     GENERAL["N1"]),
    ("O2", ("C1", "Z", "O2", "N1", "X", "R"), 4, 1, 1, 4, "1", O2, (0.0260, 0.0230, 0.0210, 0.0040, -0.0020, 0.0010),
     GENERAL["O2"]),
    ("H2", ("C1", "Z", "H2", "O2", "X", "R"), 1, 4, 4, 1, "1", H2, (0.030, 0, 0, 0, 0, 0), H_POP),
    ("H3", ("N1", "Z", "H3", "C1", "X", "R"), 1, 4, 4, 1, "1", H3, (0.032, 0, 0, 0, 0, 0), H_POP),
]
LABELS = [a[0] for a in ATOMS] + ["DUM1"]

# Kappa sets: table, kappa, kappa' for l = 0 to 4.
KAPPAS = [(1, [0.985, 1.0, 0.92, 0.92, 0.92, 0.92]),
          (2, [1.015, 1.0, 1.0, 1.0, 1.0, 1.0]),
          (3, [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]),
          (4, [1.2, 1.2, 1.2, 1.2, 1.2, 1.2])]
SCALE = 1.0

KEY_GENERAL = "111 111111 0000000000 000000000000000 10 111 11111 1111111 111111111"
KEY_GC = "111 111111 1111111111 111111111111111 10 111 11111 1111111 111111111"
KEY_H = "111 100000 0000000000 000000000000000 10 001 00000 0000000 000000000"
KEY_O1 = "001 111100 0000000000 000000000000000 10 001 10011 1001100 100110011"
KEYS = {"O1": KEY_O1, "H1": KEY_H, "C1": KEY_GENERAL, "N1": KEY_GENERAL, "O2": KEY_GC, "H2": KEY_H, "H3": KEY_H}

MAS = """! Round trip of the refinement: simulated data of a known multipole model.
! Written by tests/refine/make_roundtrip_fixture.py.
TITLE RTRIP water and formamide-like molecule, P 21 21 2
CELL {a} {b} {c} 90.0 90.0 90.0
WAVE 0.71073
LATT A P
SYMM -X, -Y, Z
SYMM 1/2-X, 1/2+Y, -Z
SYMM 1/2+X, 1/2-Y, -Z
BANK CR
MODULE *VQFIT
SELECT *MODEL 4 4 1 0 CYCLE 15 BASED_ON *F^2
SKIP *OBS -1E10 1E10 *SIGOBS -1E10 1E10 *SINTHL 0.0 2.0
WEIGHT -2 0 0 0 0 0.3333
SCAT CORE SPHV DEFV
O  CHFW CHFW CSZD
C  CHFW CHFW CSZD
N  CHFW CHFW CSZD
H  CHFW CHFW CSZD
END SCAT
ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON
{atoms}
DUM1     {dum}
END ATOM
KEY     XYZ --U2-- ---U3---- ------U4------- M- -D- -Q--- --O---- --H------
{keys}
KAPPA   101111
KAPPA   100000
KAPPA   000000
KAPPA   000000
OVTHP   0
SCALE   1
END KEY
CON 1 K1/1 -1 K2/1 = 0
CON 1 K1/1 -1 K3/1 = 0
CON 1 K1/1 -1 K4/1 = 0
END VQFIT
"""

BANNER = ("!" * 79 + "\n"
          "! <<< V Q PARAMETER FILE >>> $Revision: 2024.1a (Dec 23 2024)$       16-DEC-26!\n"
          + "!" * 79 + "\n"
          "VQPARFILE VERSION  2\n")


def atom_ints(k):
    """icor1 icor2 nax nay1 nay2 jtf itbl isfz npol isym ichcon of atom k."""
    name, ax, tp, tbl, kap, lmx, _site, *_ = ATOMS[k]
    a0, ax1, a1, a2, ax2, rl = ax
    code = {"X": 1, "Y": 2, "Z": 3}
    icor1 = code[ax1[-1]] * (-1 if ax1.startswith("-") else 1)
    nax = LABELS.index(a0) + 1
    if rl == "L":
        nax = -nax
    return (icor1, code[ax2], nax, LABELS.index(a1) + 1, LABELS.index(a2) + 1, tp, tbl, kap, lmx, 1, 0)


def parfile(model):
    s = BANNER
    s += "   %-8s MODEL %3d%3d%3d%3d\n" % ("RTRIP", 4, 4, 11, 0)
    s += "LIMITS nat %5d ntx %3d lmx %2d nzz %3d nto %2d nsc %3d ntb %3d nov %6d\n" % (7, 31, 4, 4, 0, 99, 4, 0)
    usage = (7, 4, 4, 4, 0, 1, 0, 0, 4, 4, 0, 0, 0, 1)
    s += "USAGE " + "%6d%4d%3d%4d%4d%4d%4d%4d%4d%4d%6d%4d%4d%3d" % usage + "\n"
    s += "".join("%10.6f" % 0.0 for _ in range(7)) + "%10.3E\n" % 0.0
    s += "".join("%10.6f" % v for v in (-2.0, 0.0, 0.0, 0.0, 0.0, 0.333300)) + "\n"
    s += "".join("%15.10f" % v for v in DUM1) + "\n"
    for k, a in enumerate(ATOMS):
        name = a[0]
        xyz, u, c3, d4, pop = model["atoms"][name]
        occ = 0.5 if name == "O1" else 1.0
        s += "%-8s " % name + "%2d%2d%4d%4d%4d%2d%3d%3d%2d%4d%4d" % atom_ints(k)
        s += "%10.6f%10.6f%10.6f%7.4f\n" % (tuple(xyz) + (occ,))
        s += "".join("%10.6f" % v for v in u) + "\n"
        if a[2] > 2:
            s += "".join("%15.10f" % v for v in c3[:5]) + "\n" + "".join("%15.10f" % v for v in c3[5:]) + "\n"
        if a[2] > 3:
            for j in range(0, 15, 5):
                s += "".join("%15.10f" % v for v in d4[j:j + 5]) + "\n"
        for j in range(0, 26, 10):
            s += "".join("%8.4f" % v for v in pop[j:j + 10]) + "\n"
    for itab, z in model["kappas"]:
        s += "%3d" % itab + "".join("%10.6f" % v for v in z) + "\n"
    s += " 0.0000E+00 0.0000E+00 0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00 0.0000E+00\n"
    s += " 0.0000E+00\n"
    s += "%13.6E\n" % model["scale"]
    return s


def true_model():
    atoms = {}
    for a in ATOMS:
        name, _ax, tp, _t, _k, _l, _s, pos, u, pop = a
        c3 = O2_C if tp > 2 else [0.0] * 10
        d4 = O2_D if tp > 3 else [0.0] * 15
        atoms[name] = (frac(pos), list(u), list(c3), list(d4), list(pop))
    return {"atoms": atoms, "kappas": [(t, list(z)) for t, z in KAPPAS], "scale": SCALE}


def refined(key, first, n):
    return [c == "1" for c in key.replace(" ", "")[first:first + n]]


def perturbed(model, rng):
    def pm():
        return 1.0 if rng.random() < 0.5 else -1.0

    atoms = {}
    for a in ATOMS:
        name, tp = a[0], a[2]
        xyz, u, c3, d4, pop = model["atoms"][name]
        key = KEYS[name]
        # 0.01 Angstrom along a random direction of the free coordinates.
        free = refined(key, 0, 3)
        v = [rng.gauss(0.0, 1.0) if f else 0.0 for f in free]
        norm = math.sqrt(sum(x * x for x in v))
        xyz = tuple(round(x + 0.01 * d / norm / c, 6) for x, d, c in zip(xyz, v, CELL))
        # The whole tensor scaled keeps it positive definite and symmetric.
        f = 1.0 + 0.1 * pm()
        u = [round(x * f, 6) for x in u]
        c3 = [round(x * (1.0 + 0.1 * pm()), 10) for x in c3]
        d4 = [round(x * (1.0 + 0.1 * pm()), 10) for x in d4]
        # Populations the KEY refines move by 0.05 (weighted by the occupancy).
        occ = 0.5 if name == "O1" else 1.0
        free = refined(key, 34, 26)
        pop = [round(p + 0.05 * occ * pm(), 4) if r else p for p, r in zip(pop, free)]
        atoms[name] = (xyz, u, c3, d4, pop)
    kappas = []
    for n, (t, z) in enumerate(model["kappas"]):
        if n == 0:
            d1, d2 = 0.02 * pm(), 0.02 * pm()
            z = [round(z[0] + d1, 6), z[1]] + [round(x + d2, 6) for x in z[2:]]
        elif n == 1:
            z = [round(z[0] + 0.02 * pm(), 6)] + z[1:]
        kappas.append((t, z))
    return {"atoms": atoms, "kappas": kappas, "scale": round(model["scale"] * 1.05, 6)}


def reflections():
    hmax = [int(2 * SMAX * a) + 1 for a in CELL]
    rows = []
    for h in range(0, hmax[0] + 1):
        for k in range(0, hmax[1] + 1):
            for l in range(-hmax[2], hmax[2] + 1):
                if h == k == l == 0:
                    continue
                s = 0.5 * math.sqrt((h / CELL[0]) ** 2 + (k / CELL[1]) ** 2 + (l / CELL[2]) ** 2)
                if s <= SMAX:
                    rows.append("%4d%4d%4d" % (h, k, l))
    return rows


def shortest_contact(model):
    """The shortest distance between atoms that are not bonded, symmetry images included."""
    bonded = {("O1", "H1"), ("H1", "H1"), ("C1", "O2"), ("C1", "N1"), ("C1", "H2"), ("N1", "H3")}
    best = 1e9
    names = list(model["atoms"])
    for i, a in enumerate(names):
        for b in names[i:]:
            for r0, r1, r2, t0, t1 in SYMM:
                for n0 in (-1, 0, 1):
                    for n1 in (-1, 0, 1):
                        for n2 in (-1, 0, 1):
                            p = model["atoms"][a][0]
                            q = model["atoms"][b][0]
                            q = (r0 * q[0] + t0 + n0, r1 * q[1] + t1 + n1, r2 * q[2] + n2)
                            d = math.sqrt(sum(((x - y) * c) ** 2 for x, y, c in zip(p, q, CELL)))
                            if d < 1e-6 or (a, b) in bonded or (b, a) in bonded:
                                continue
                            best = min(best, d)
    return best


def main():
    os.makedirs(OUT, exist_ok=True)
    true = true_model()
    start = perturbed(true, random.Random(20261216))
    assert shortest_contact(true) > 1.9, shortest_contact(true)
    rows = []
    for a in ATOMS:
        name, ax, tp, tbl, kap, lmx, site = a[:7]
        rows.append("%-8s %-8s %-3s %-8s %-8s %-2s %-2s %-3d %-3d %-3d %-3d %s" % ((name,) + ax + (tp, tbl, kap, lmx,
                                                                                                 site)))
    keys = ["%-7s %s" % (name, KEYS[name]) for name in (a[0] for a in ATOMS)]
    with open(os.path.join(OUT, "vq.mas"), "w") as f:
        f.write(MAS.format(a=CELL[0], b=CELL[1], c=CELL[2], atoms="\n".join(rows),
                           dum="%.2f %.2f %.2f" % DUM1, keys="\n".join(keys)))
    with open(os.path.join(OUT, "vq_true.inp"), "w") as f:
        f.write(parfile(true))
    with open(os.path.join(OUT, "vq.inp"), "w") as f:
        f.write(parfile(start))
    with open(os.path.join(OUT, "vq_hkl.idx"), "w") as f:
        f.write("\n".join(reflections()) + "\n")


if __name__ == "__main__":
    main()
