#!/usr/bin/python3
"""Multipole populations of one electron in each real d orbital.

The density of one electron in the orbital R(r) Y(theta, phi) is R^2 |Y|^2;
with the same radial function for every order (the d-shell model of the
orbital-population method), its angular part is expanded in the
density-normalised real harmonics d_lm (integral of |d_lm| over the sphere 2
for l > 0, d_00 = 1/(4 pi)):

    |Y|^2 = sum_lm P_lm d_lm,   P_lm = <|Y|^2 d_lm> / <d_lm^2>.

The harmonics and orbitals are written here from their textbook polynomial
forms (cosine type for m > 0), independently of the program.  Writes
dpop_reference.txt: one line per orbital with the populations in the order
of the parameter file, P00, then P20 P21+ P21- P22+ P22-, then P40 P41+ P41-
P42+ P42- P43+ P43- P44+ P44-.  Run with Debian's /usr/bin/python3 (sympy,
scipy).
"""
import sympy as sp
from scipy import integrate
import numpy as np

th, ph = sp.symbols("theta phi", real=True)
x = sp.sin(th) * sp.cos(ph)
y = sp.sin(th) * sp.sin(ph)
z = sp.cos(th)
r2 = 1

harmonics = {
    (0, 0): sp.Integer(1),
    (2, 0): 3 * z**2 - r2,
    (2, 1): x * z,
    (2, -1): y * z,
    (2, 2): x**2 - y**2,
    (2, -2): x * y,
    (4, 0): 35 * z**4 - 30 * z**2 * r2 + 3 * r2**2,
    (4, 1): x * z * (7 * z**2 - 3 * r2),
    (4, -1): y * z * (7 * z**2 - 3 * r2),
    (4, 2): (x**2 - y**2) * (7 * z**2 - r2),
    (4, -2): x * y * (7 * z**2 - r2),
    (4, 3): x * z * (x**2 - 3 * y**2),
    (4, -3): y * z * (3 * x**2 - y**2),
    (4, 4): x**4 - 6 * x**2 * y**2 + y**4,
    (4, -4): x * y * (x**2 - y**2),
}

orbitals = {
    "z2": sp.sqrt(sp.Rational(5, 16) / sp.pi) * (3 * z**2 - r2),
    "xz": sp.sqrt(sp.Rational(15, 4) / sp.pi) * x * z,
    "yz": sp.sqrt(sp.Rational(15, 4) / sp.pi) * y * z,
    "x2-y2": sp.sqrt(sp.Rational(15, 16) / sp.pi) * (x**2 - y**2),
    "xy": sp.sqrt(sp.Rational(15, 4) / sp.pi) * x * y,
}


def sphere(f):
    return sp.integrate(sp.integrate(sp.expand(f * sp.sin(th)), (ph, 0, 2 * sp.pi)), (th, 0, sp.pi))


def abs_sphere(f):
    g = sp.lambdify((th, ph), f, "numpy")
    opts = {"limit": 400, "epsabs": 1e-12, "epsrel": 1e-12}
    v, _ = integrate.nquad(lambda p, t: abs(g(t, p)) * np.sin(t), [[0, 2 * np.pi], [0, np.pi]], opts=[opts, opts])
    return v


norm = {}
for (l, m), poly in harmonics.items():
    norm[(l, m)] = 1 / (4 * np.pi) if l == 0 else 2.0 / abs_sphere(poly)

order = [(0, 0), (2, 0), (2, 1), (2, -1), (2, 2), (2, -2), (4, 0), (4, 1), (4, -1), (4, 2), (4, -2),
         (4, 3), (4, -3), (4, 4), (4, -4)]
with open("dpop_reference.txt", "w") as out:
    out.write("# orbital  P00 P20 P21+ P21- P22+ P22- P40 P41+ P41- P42+ P42- P43+ P43- P44+ P44-\n")
    for name, psi in orbitals.items():
        dens = psi**2
        pops = []
        for lm in order:
            d = norm[lm] * harmonics[lm]
            pops.append(float(sphere(dens * d)) / (norm[lm] ** 2 * float(sphere(harmonics[lm] ** 2))))
        out.write(name.ljust(6) + " ".join(f"{p:14.10f}" for p in pops) + "\n")
