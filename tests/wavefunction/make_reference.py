#!/usr/bin/python3
"""Reference structure factors of the AIMPAC wavefunctions of
tests/fixtures/wavefunction, by Gauss-Hermite quadrature (numpy).

Run once with Debian's python3-numpy (/usr/bin/python3); its output
fourier_reference.txt is committed and read by the tests.

Every primitive pair is integrated axis by axis: after the Gaussian product
theorem the x factor is (x-Ax)^l (x-Bx)^m exp(-p (x-Px)^2) exp(i Sx x), which
with x = Px + t/sqrt(p) becomes exp(-t^2) times a smooth function of t, summed
on a 120-point Gauss-Hermite rule.  Nothing of the programs' closed forms
(expansion coefficients, Gaussian moments) is used here.

Lines:
  pair  alpha beta Ax Ay Az Bx By Bz la ma na lb mb nb Sx Sy Sz  ReT ImT
        (the transform of one primitive pair, integral of the product times
        exp(i S.r), S in reciprocal bohr)
  fhkl  file a h k l  A B   (F of the molecule in a cubic cell of a angstrom)
  electrons file N          (sum of the occupations)

The files h2o_1e150.wfn and h2o_1e200.wfn are h2o.wfn with the exponent of
its first primitive (5.4846717E+03) raised to 1e150 and 1e200, as the tests
write them: that primitive's share of the density, (pi/p)^1.5 times its
coefficients, vanishes, and F(000) is the electron count of the others.
"""
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "wavefunction")
BOHR = 0.5291772083

# Powers of x, y, z of the AIMPAC type codes 1..20.
POWERS = {1: (0, 0, 0), 2: (1, 0, 0), 3: (0, 1, 0), 4: (0, 0, 1),
          5: (2, 0, 0), 6: (0, 2, 0), 7: (0, 0, 2), 8: (1, 1, 0), 9: (1, 0, 1), 10: (0, 1, 1),
          11: (3, 0, 0), 12: (0, 3, 0), 13: (0, 0, 3), 14: (2, 1, 0), 15: (2, 0, 1),
          16: (0, 2, 1), 17: (1, 2, 0), 18: (1, 0, 2), 19: (0, 1, 2), 20: (1, 1, 1)}

T, W = np.polynomial.hermite.hermgauss(120)


def axis_integral(alpha, beta, a, b, l, m, s):
    # The product centre and the reduced exponent alpha beta / p in forms
    # that do not overflow for the exponents of 1e150 and more.
    p = alpha + beta
    centre = a + beta / p * (b - a)
    x = centre + T / np.sqrt(p)
    f = (x - a) ** l * (x - b) ** m * np.exp(1j * s * x)
    return np.exp(-(a - b) ** 2 / (1.0 / alpha + 1.0 / beta)) * np.sum(W * f) / np.sqrt(p)


def pair_transform(alpha, beta, a, b, pa, pb, s):
    t = 1.0 + 0j
    for x in range(3):
        t *= axis_integral(alpha, beta, a[x], b[x], pa[x], pb[x], s[x])
    return t


def read_wfn(path):
    lines = open(path).read().splitlines()
    head = lines[1].split()
    nmo, nprim, ncent = int(head[1]), int(head[4]), int(head[6])
    centres = []
    for line in lines[2:2 + ncent]:
        m = re.search(r"\)\s+(\S+)\s+(\S+)\s+(\S+)\s+CHARGE", line)
        centres.append([float(v) for v in m.groups()])
    def values(key, kind):
        out = []
        for line in lines:
            if line.startswith(key):
                out += [kind(v) for v in line[len(key):].split()]
        return out
    cen = values("CENTRE ASSIGNMENTS", int)
    typ = values("TYPE ASSIGNMENTS", int)
    exps = values("EXPONENTS", lambda v: float(v.replace("D", "E")))
    assert len(cen) == len(typ) == len(exps) == nprim
    occ, coef = [], []
    i = 0
    while not lines[i].startswith("MO"):
        i += 1
    for k in range(nmo):
        occ.append(float(re.search(r"OCC NO =\s*(\S+)", lines[i]).group(1)))
        c = []
        i += 1
        while len(c) < nprim:
            c += [float(v.replace("D", "E")) for v in lines[i].split()]
            i += 1
        coef.append(c)
    return dict(centres=np.array(centres), cen=cen, typ=typ, exps=exps, occ=np.array(occ), coef=np.array(coef))


def structure_factors(w, cell, hkls):
    n = len(w["exps"])
    dens = (w["coef"].T * w["occ"]) @ w["coef"]          # P_ij over all ordered pairs
    a_bohr = cell / BOHR
    out = []
    for h in hkls:
        s = 2 * np.pi * np.array(h, dtype=float) / a_bohr
        f = 0j
        for i in range(n):
            ai = w["centres"][w["cen"][i] - 1]
            for j in range(n):
                if dens[i, j] == 0.0:
                    continue
                aj = w["centres"][w["cen"][j] - 1]
                f += dens[i, j] * pair_transform(w["exps"][i], w["exps"][j], ai, aj,
                                                 POWERS[w["typ"][i]], POWERS[w["typ"][j]], s)
        out.append(f)
    return out


def main():
    rng = np.random.default_rng(20241223)
    rows = []
    for _ in range(24):
        alpha, beta = rng.uniform(0.15, 12.0, 2)
        a, b = rng.uniform(-1.5, 1.5, 3), rng.uniform(-1.5, 1.5, 3)
        pa = tuple(int(v) for v in POWERS[int(rng.integers(1, 21))])
        pb = tuple(int(v) for v in POWERS[int(rng.integers(1, 21))])
        s = rng.uniform(-4.0, 4.0, 3)
        t = pair_transform(alpha, beta, a, b, pa, pb, s)
        rows.append("pair " + " ".join("%.12g" % v for v in (alpha, beta, *a, *b)) +
                    " %d %d %d %d %d %d " % (*pa, *pb) + " ".join("%.12g" % v for v in s) +
                    " %.15e %.15e" % (t.real, t.imag))
    cases = {
        "h2o.wfn": [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1), (-1, 2, 1), (2, -1, -2),
                    (3, 0, 4), (-5, 3, 2), (0, 7, -6), (10, 0, 0), (0, 0, 12), (7, -7, 7), (15, 5, -3)],
        "hf.wfn": [(0, 0, 0), (1, 0, 0), (0, 0, 1), (2, 1, 3), (-3, 4, 1), (0, 5, -5), (6, 6, 2), (0, 0, 14)],
        "n2.wfn": [(0, 0, 0), (1, 2, 3), (-2, 0, 5), (4, -4, 1), (0, 0, 11)],
        "oh_uhf.wfn": [(0, 0, 0), (1, 0, 0), (0, 0, 1), (1, 1, 1), (2, -1, 3), (0, 4, -5), (8, 0, 3), (0, 0, 16)],
    }
    tight = [(0, 0, 0), (1, 0, 0), (0, 0, 1), (3, 0, 4), (15, 5, -3)]
    cases["h2o_1e150.wfn"] = tight
    cases["h2o_1e200.wfn"] = tight
    cell = 20.0
    for name, hkls in cases.items():
        w = read_wfn(os.path.join(FIXTURES, name.split("_1e")[0] + (".wfn" if "_1e" in name else "")))
        if "_1e" in name:
            w["exps"][0] = float(name.split("_")[1][:-4])
        rows.append("electrons %s %.10f" % (name, w["occ"].sum()))
        for h, f in zip(hkls, structure_factors(w, cell, hkls)):
            rows.append("fhkl %s %.4f %d %d %d %.12f %.12f" % (name, cell, *h, f.real, f.imag))
    out = os.path.join(HERE, "fourier_reference.txt")
    with open(out, "w") as fh:
        fh.write("# made by make_reference.py (numpy %s): Gauss-Hermite reference transforms\n" % np.__version__)
        fh.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    sys.exit(main())
