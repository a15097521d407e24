#!/usr/bin/python3
"""Reference values for the cell metrics and the local atomic axes.

Run once with Debian's Python (gemmi and numpy); the output,
metric_reference.txt next to this script, is committed and read by
test_cellmetric.cpp, which needs neither package.

Cell metrics: the reciprocal cell, volume and orthogonalisation matrix come
from gemmi's UnitCell; metric tensors and the derived coefficients from them
with numpy.  Local axes: built in Cartesian space by Gram-Schmidt (first axis
along the bond to ATOM0, second along the part of ATOM1 -> ATOM2 perpendicular
to it, third completing a right-handed set, reversed on request) and turned
back into fractional components with the inverse orthogonalisation matrix.
"""
import math
import os

import gemmi
import numpy as np

CELLS = {
    "triclinic": (5.1, 6.3, 7.7, 82.3, 95.4, 103.7),
    "monoclinic": (7.0, 9.0, 5.0, 90.0, 105.0, 90.0),
}

# Positions (fractional) of four atoms and one dummy atom.
XYZ = [(0.10, 0.20, 0.30), (0.25, 0.22, 0.35), (0.30, 0.35, 0.40), (0.40, 0.40, 0.45), (0.40, 0.50, 0.60)]
# Axis definitions: atom, icor1, icor2, nax, nay1, nay2 (indices into XYZ, 1-based; nax < 0: left-handed).
DEFS = [
    (1, 3, 1, 2, 2, 3),    # Z to C1, X in the plane of C1 -> N1
    (2, 1, 2, 1, 2, 3),    # X, Y
    (3, 3, 1, -2, 2, 4),   # Z, X, left-handed
    (4, -3, 1, 3, 3, 5),   # -Z (from N1 to H1), X towards the dummy atom
    (1, 2, 3, 3, 4, 5),    # Y, Z
    (2, 2, 1, 3, 1, 5),    # Y, X
    (3, 1, 3, 4, 1, 2),    # X, Z
    (4, 3, 2, 1, 2, 5),    # Z, Y
]


def metric(cell):
    a, b, c, al, be, ga = cell
    uc = gemmi.UnitCell(*cell)
    rc = uc.reciprocal()
    m = np.array(uc.orth.mat.tolist())
    g = m.T @ m
    gs = np.linalg.inv(g)
    ast, bst, cst = rc.a, rc.b, rc.c
    cal, cbe, cga = (math.cos(math.radians(x)) for x in (rc.alpha, rc.beta, rc.gamma))
    v = uc.volume
    d = np.diag([ast, bst, cst])
    md = m @ d
    vals = {}
    for i, x in enumerate((a, b, c), 1):
        vals[i] = x
    for i, x in enumerate((al, be, ga)):
        vals[4 + i] = math.cos(math.radians(x))
        vals[7 + i] = x
    for i, x in enumerate((ast, bst, cst)):
        vals[10 + i] = x
    for i, x in enumerate((cal, cbe, cga)):
        vals[13 + i] = x
    for i, x in enumerate((rc.alpha, rc.beta, rc.gamma)):
        vals[16 + i] = x

    def put(first, mat):
        for col in range(3):
            for row in range(3):
                vals[first + 3 * col + row] = mat[row, col]

    put(19, g)
    put(28, gs)
    for i, x in enumerate((ast ** 2 / 4, bst ** 2 / 4, cst ** 2 / 4, ast * bst * cga / 4, ast * cst * cbe / 4,
                           bst * cst * cal / 4)):
        vals[37 + i] = x
    put(43, m)
    put(52, md)
    tpisq = 2 * math.pi ** 2
    for i, x in enumerate((tpisq * ast ** 2, tpisq * bst ** 2, tpisq * cst ** 2, 2 * tpisq * ast * bst,
                           2 * tpisq * ast * cst, 2 * tpisq * bst * cst)):
        vals[61 + i] = x
    put(67, md.T @ m)
    vals[76] = v
    return vals, m


def axes(m, d):
    atom, icor1, icor2, nax, nay1, nay2 = d
    x = [m @ np.array(p) for p in XYZ]
    k1, k2 = abs(icor1), icor2
    k3 = 6 - k1 - k2
    r1 = x[abs(nax) - 1] - x[atom - 1]
    if icor1 < 0:
        r1 = -r1
    u1 = r1 / np.linalg.norm(r1)
    r2 = x[nay2 - 1] - x[nay1 - 1]
    p2 = r2 - np.dot(r2, u1) * u1
    u2 = p2 / np.linalg.norm(p2)
    u3 = np.cross(u1, u2) if (k1, k2) in ((1, 2), (2, 3), (3, 1)) else np.cross(u2, u1)
    if nax < 0:
        u3 = -u3
    e = {k1: u1, k2: u2, k3: u3}
    minv = np.linalg.inv(m)
    out = []
    for k in (1, 2, 3):
        out.extend(minv @ e[k])
    return out


def main():
    lines = ["# cell metrics (positions 1-76) and local axes (d(1..9), column k = axis k in fractional components)",
             "# written by make_metric_reference.py with gemmi %s and numpy %s" % (gemmi.__version__, np.__version__)]
    for name, cell in CELLS.items():
        vals, m = metric(cell)
        lines.append("CELL %s %s" % (name, " ".join("%r" % x for x in cell)))
        for p in range(1, 77):
            if p in vals:
                lines.append("M %d %.17g" % (p, vals[p]))
        for p in XYZ:
            lines.append("XYZ %s" % " ".join("%r" % x for x in p))
        for d in DEFS:
            lines.append("AXES %s %s" % (" ".join(str(i) for i in d), " ".join("%.17g" % v for v in axes(m, d))))
        lines.append("END")
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "metric_reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
