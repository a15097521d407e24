#!/usr/bin/python3
"""Reference values of the Gram-Charlier probability density (pdf_reference.txt).

The atom is O2 of the refinement round-trip fixture
(tests/fixtures/refine/roundtrip/vq.inp), in its orthorhombic cell: U, and
C and D stored 1000 and 10000 times the third and fourth cumulants of the
displacement in fractional coordinates.

- moments: of the density (fractional displacements): total 1, mean 0,
  second moments Sigma_ij = a*_i a*_j U_ij, third moments 0.001 C_ijk, fourth
  moments Sigma_ij Sigma_kl + Sigma_ik Sigma_jl + Sigma_il Sigma_jk +
  0.0001 D_ijkl (the Gram-Charlier series has these cumulants exactly);
- points: the density at displacements u (fractional), with the Hermite
  polynomials obtained by sympy as derivatives of the Gaussian,
  H_ijk = -d3 p0 / p0 and H_ijkl = d4 p0 / p0;
- levels: exp(-r^2/2) for the chi-square(3) quantiles r^2 of 50 ... 99 %;
- kuhs: sqrt(n ln 2 / pi) for n = 3 and 4;
- table: for the anisotropic atoms of the fixture in a triclinic cell
  (7.8 8.6 5.6 80 105 95), the root-mean-square displacements along the
  principal axes of the Cartesian tensor N U N^T (N = A diag(a*, b*, c*))
  and the resolutions that Kuhs' rule asks for, sqrt(n ln 2 / pi) /
  (2 pi sqrt(g)), g the geometric mean of the principal mean squares.

Run with /usr/bin/python3 (Debian's numpy, scipy and sympy).
"""
import itertools
import math
import os

import numpy as np
import sympy as sp
from scipy.stats import chi2

HERE = os.path.dirname(os.path.abspath(__file__))

CELL = (7.8, 8.6, 5.6)
U = [0.028600, 0.025300, 0.023100, 0.004400, -0.002200, 0.001100]
C = [0.0108, -0.0072, 0.0165, 0.0044, -0.0054, 0.0055, 0.0033, -0.0044, 0.0063, 0.0018]
D = [0.00135, 0.00108, -0.0011, 0.00044, -0.00027, 0.00045, 0.00022, -0.00044, 0.00027, 0.00066,
     -0.00045, 0.00036, 0.00022, -0.00027, 0.00011]
C_ORDER = ["111", "222", "333", "112", "122", "113", "133", "223", "233", "123"]
D_ORDER = ["1111", "2222", "3333", "1112", "1222", "1113", "1333", "2223", "2333", "1122", "1133", "2233",
           "1123", "1223", "1233"]


def full(values, order, rank):
    t = np.zeros((3,) * rank)
    for v, key in zip(values, order):
        for perm in set(itertools.permutations(int(ch) - 1 for ch in key)):
            t[perm] = v
    return t


def main():
    rl = np.array([1.0 / a for a in CELL])
    uf = np.array([[U[0], U[3], U[4]], [U[3], U[1], U[5]], [U[4], U[5], U[2]]])
    sigma = uf * np.outer(rl, rl)
    c3 = full([0.001 * x for x in C], C_ORDER, 3)
    d4 = full([0.0001 * x for x in D], D_ORDER, 4)

    out = ["# Written by make_pdf_reference.py (numpy %s, sympy %s): do not edit." % (np.__version__, sp.__version__)]
    for i in range(3):
        for j in range(3):
            out.append("second %d %d %.15e" % (i + 1, j + 1, sigma[i, j]))
    for i, j, k in itertools.product(range(3), repeat=3):
        out.append("third %d %d %d %.15e" % (i + 1, j + 1, k + 1, c3[i, j, k]))
    for i, j, k, l in itertools.product(range(3), repeat=4):
        g = sigma[i, j] * sigma[k, l] + sigma[i, k] * sigma[j, l] + sigma[i, l] * sigma[j, k]
        out.append("fourth %d %d %d %d %.15e" % (i + 1, j + 1, k + 1, l + 1, g + d4[i, j, k, l]))

    # The density at points, Hermite polynomials from derivatives of the Gaussian.
    x = sp.symbols("x1:4")
    minv = sp.Matrix(np.linalg.inv(sigma).tolist())
    xv = sp.Matrix(x)
    p0 = sp.exp(-(xv.T * minv * xv)[0] / 2)
    norm = 1.0 / math.sqrt((2 * math.pi) ** 3 * np.linalg.det(sigma))
    third = sum(c3[i, j, k] * (-sp.diff(p0, x[i], x[j], x[k]))
                for i, j, k in itertools.product(range(3), repeat=3))
    fourth = sum(d4[i, j, k, l] * sp.diff(p0, x[i], x[j], x[k], x[l])
                 for i, j, k, l in itertools.product(range(3), repeat=4))
    dens = sp.lambdify(x, norm * (p0 + third / 6 + fourth / 24))
    harm = sp.lambdify(x, norm * p0)
    s = np.sqrt(np.diag(sigma))
    for f in ([0, 0, 0], [1, 0, 0], [0, -1, 0], [0, 0, 1.5], [1, 1, 0], [-0.5, 0.7, -1.2], [2, -1, 1], [0.3, 0.3, 0.3]):
        u = np.array(f) * s
        out.append("point %.15e %.15e %.15e %.15e %.15e" % (*u, float(dens(*u)), float(harm(*u))))

    for p in (0.50, 0.60, 0.70, 0.80, 0.90, 0.99):
        out.append("level %d %.15e" % (round(p * 100), math.exp(-chi2.ppf(p, 3) / 2)))
    for n in (3, 4):
        out.append("kuhs %d %.15e" % (n, math.sqrt(n * math.log(2) / math.pi)))
    aniso = {"O1": [0.022500, 0.019800, 0.016200, 0.002700, 0.0, 0.0],
             "C1": [0.019800, 0.022000, 0.017600, 0.002200, -0.001100, 0.001650],
             "N1": [0.018900, 0.017100, 0.020700, -0.002250, 0.001080, 0.001620],
             "O2": U}
    a, b, c, al, be, ga = 7.8, 8.6, 5.6, 80.0, 105.0, 95.0
    ca, cb, cg = np.cos(np.radians([al, be, ga]))
    sg = np.sin(np.radians(ga))
    vol = a * b * c * np.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)
    amat = np.array([[a, b * cg, c * cb], [0, b * sg, c * (ca - cb * cg) / sg], [0, 0, vol / (a * b * sg)]])
    nmat = amat @ np.diag(np.linalg.norm(np.linalg.inv(amat).T, axis=0))
    for label, u in aniso.items():
        um = np.array([[u[0], u[3], u[4]], [u[3], u[1], u[5]], [u[4], u[5], u[2]]])
        e = np.sort(np.linalg.eigvalsh(nmat @ um @ nmat.T))[::-1]
        g = np.prod(e) ** (1.0 / 3.0)
        q = [math.sqrt(n * math.log(2) / math.pi) / (2 * math.pi * math.sqrt(g)) for n in (3, 4)]
        out.append("table %s %.6f %.6f %.6f %.6f %.6f" % (label, *np.sqrt(e), *q))
    with open(os.path.join(HERE, "pdf_reference.txt"), "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
