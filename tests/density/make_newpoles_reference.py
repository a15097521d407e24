#!/usr/bin/python3
"""Reference density of an m-dependent NEWPOLES expansion in a turned frame.

The expansion of H(1) in tests/density/data/newpoles_mdep.dat gives every
(l, m) up to l = 2 a radial function of its own.  Its density at a
displacement d from the nucleus is

    rho(d) = sum_lm P_lm R_lm(|d|) y_lm(d_local),

with d_local the components of d along the atom's local axes: X from H(1)
towards H(2), Y in the plane of H(1), H(2) and H(3) on the side of H(3),
Z = X x Y (right-handed) or -X x Y (the left-handed frame of a negative
first atom).  The radial functions are sums of normalised Slater functions
c a^(n+3)/(n+2)! r^n exp(-a r), a = zeta/0.529177249 per Angstrom; the
density-normalised real harmonics come from scipy through the constants of
make_scipy_ylm.py.  Nothing here uses the suite's own tables or rotations.

With the argument "moments" it gives instead the Cartesian traceless
moments of the same atom (charge to quadrupole, atomic units, electrons
negative) in the global frame, by a product quadrature of that density over
space in global coordinates (Gauss-Legendre in r and cos(theta), the
trapezoidal rule in phi): mu_i = -int rho r_i and
theta_ij = -int rho (3/2 r_i r_j - 1/2 delta_ij r^2), the Buckingham moments
whose sums the molecular moments are.

Run:  /usr/bin/python3 tests/density/make_newpoles_reference.py > tests/density/data/newpoles_turned_frame.txt
      /usr/bin/python3 tests/density/make_newpoles_reference.py moments > tests/density/data/newpoles_moments.txt
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_scipy_ylm import abs_integral, real_ylm  # noqa: E402

BOHR = 0.529177249
POSITIONS = np.array([[0.0, 0.0, 0.0], [0.9, 0.1, 0.0], [0.1, 1.0, 0.2]])  # H(1), H(2), H(3), Angstrom


def read_atom1(path):
    """Populations {(l, m): P} and radial terms {(l, m): [(c, n, zeta)]} of the first atom."""
    lines = open(path).read().splitlines()
    pops, radial = {}, {}
    i = lines.index("ATOM H(1)") + 1
    while not lines[i].startswith("ATOM"):
        line = lines[i]
        if line.startswith("Plms"):
            lnew = int(line.rsplit("=", 1)[1])
            values = []
            i += 1
            while len(values) < (lnew + 1) ** 2:
                rec = lines[i]
                values += [float(rec[k:k + 24]) for k in range(0, len(rec), 24) if rec[k:k + 24].strip()]
                i += 1
            k = 0
            for l in range(lnew + 1):
                order = [0] if l == 0 else [1, -1, 0] if l == 1 else [0] + [s * j for j in range(1, l + 1) for s in (1, -1)]
                for m in order:
                    pops[(l, m)] = values[k]
                    k += 1
            continue
        if line.startswith("L ="):
            nums = [int(w) for w in line.split() if w.lstrip("-").isdigit()]
            l, m, ns = nums
            radial[(l, m)] = []
            for j in range(ns):
                c, n, z = lines[i + 1 + j].split()
                radial[(l, m)].append((float(c), int(n), float(z)))
            i += ns
        i += 1
    return pops, radial


def frame(left_handed):
    x = POSITIONS[1] - POSITIONS[0]
    d2 = POSITIONS[2] - POSITIONS[0]
    x = x / np.linalg.norm(x)
    z = np.cross(x, d2)
    z /= np.linalg.norm(z)
    y = np.cross(z, x)
    if left_handed:
        z = -z
    return np.array([x, y, z])  # rows: the local axes in global components


def moments(rho, axes):
    """Electron count and the moments (mu, theta) of rho about the nucleus, atomic units."""
    # r in Angstrom on three Gauss-Legendre pieces; the angular rule is exact
    # for the polynomials of degree 4 in the direction that the harmonics of
    # l <= 2 times r_i r_j make.
    rx, rw = [], []
    for a, b, n in ((0.0, 1.5, 120), (1.5, 6.0, 120), (6.0, 30.0, 120)):
        x, w = np.polynomial.legendre.leggauss(n)
        rx += list(0.5 * (b - a) * x + 0.5 * (b + a))
        rw += list(0.5 * (b - a) * w)
    ct, cw = np.polynomial.legendre.leggauss(16)
    nphi = 32
    electrons = 0.0
    first = np.zeros(3)
    second = np.zeros((3, 3))
    for r, wr in zip(rx, rw):
        for c, wc in zip(ct, cw):
            s = math.sqrt(1.0 - c * c)
            for k in range(nphi):
                phi = 2.0 * math.pi * k / nphi
                u = np.array([s * math.cos(phi), s * math.sin(phi), c])
                w = wr * wc * (2.0 * math.pi / nphi) * r * r * rho(r * u, axes)
                electrons += w
                first += w * r * u
                second += w * r * r * np.outer(u, u)
    mu = -first / BOHR
    theta = -(1.5 * second - 0.5 * np.trace(second) * np.eye(3)) / BOHR ** 2
    return electrons, mu, theta


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pops, radial = read_atom1(os.path.join(here, "data", "newpoles_mdep.dat"))
    K = {(l, m): (1.0 if l == 0 else 2.0) / abs_integral(l, m) for (l, m) in pops}

    def R(l, m, r):
        return sum(c * (z / BOHR) ** (n + 3) / math.factorial(n + 2) * r ** n * math.exp(-(z / BOHR) * r)
                   for c, n, z in radial.get((l, m), []))

    def rho(d, axes):
        loc = axes @ d
        r = np.linalg.norm(loc)
        theta = math.acos(max(-1.0, min(1.0, loc[2] / r)))
        phi = math.atan2(loc[1], loc[0])
        return sum(P * R(l, m, r) * K[(l, m)] * real_ylm(l, m, theta, phi) for (l, m), P in pops.items())

    if sys.argv[1:] == ["moments"]:
        out = ["# Cartesian traceless moments of H(1) of newpoles_mdep.dat in the global frame (atomic units,",
               "# electrons negative), by quadrature of its density; the electron count checks the rule",
               "# frame  electrons  mu_x mu_y mu_z  theta_xx theta_yy theta_zz theta_xy theta_xz theta_yz"]
        for name, left in (("right", False), ("left", True)):
            n, mu, th = moments(rho, frame(left))
            assert abs(n - pops[(0, 0)]) < 1e-10, n
            vals = [n, *mu, th[0, 0], th[1, 1], th[2, 2], th[0, 1], th[0, 2], th[1, 2]]
            out.append(name + " " + " ".join(f"{v:.15e}" for v in vals))
        print("\n".join(out))
        return

    points = [[0.21, -0.13, 0.3], [0.45, 0.05, -0.1], [0.3, 0.6, 0.1], [-0.5, 0.2, 0.35], [0.05, -0.4, -0.6],
              [0.8, 0.3, 0.5]]
    out = ["# density of H(1) of newpoles_mdep.dat (e/A^3) at displacements from its nucleus (A)",
           "# x y z  rho (right-handed frame)  rho (left-handed frame: first atom -2)"]
    for p in points:
        d = np.array(p)
        out.append(f"{p[0]} {p[1]} {p[2]} {rho(d, frame(False)):.15e} {rho(d, frame(True)):.15e}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
