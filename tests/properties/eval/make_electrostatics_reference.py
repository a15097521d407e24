#!/usr/bin/python3
"""Reference values for the electrostatics and moment tests of vqeval.

Writes electrostatics_reference.txt with four independent sets of numbers:

RADIAL  R zeta n l Fquad F F' F'' A B: the potential function of the density
        r^n exp(-zeta r) of order l, F(R) = R^-(l+1) int_0^R r^(n+l+2) e^(-zeta r) dr
        + R^l int_R^inf r^(n+1-l) e^(-zeta r) dr, by scipy.integrate.quad and
        exactly by sympy; its first and second derivatives and, with
        G = F/R^l, A = G'/R and B = A'/R, exactly by sympy.
TENSOR  nx ny nz value: the derivatives d^(nx+ny+nz)/dx^nx dy^ny dz^nz of
        1/|R| at R = (0.7, -1.3, 2.1), orders 0 to 8, by sympy.
ESP     x y z V: the potential (e/A) of a hydrogen atom with a scaled 1s
        valence shell and deformation multipoles up to l = 4 (parameters
        below), nucleus minus the numerical integral of rho(r')/|r - r'|
        over two Becke cells (the nucleus and the point itself), radial
        Gauss-Legendre on a mapped interval times a Gauss-Legendre x
        trapezoid angular grid.  ESP1S lines: the same quadrature for the
        1s shell alone beside its closed form, the quadrature's own check.
SPHER   l k value: the real spherical multipoles of a set of point charges,
        sum q r^l times the Racah-normalised real solid harmonics without
        the Condon-Shortley phase (Stone, The Theory of Intermolecular
        Forces, Appendix B), components in the order l0, l1c, l1s, l2c, ...
        CHARGE lines: the charges (q, x, y, z in bohr).

Run with Debian's /usr/bin/python3 (numpy, scipy, sympy).
"""
import math
import os

import numpy as np
import sympy as sp
from scipy import integrate, special

A0 = 0.529177249
here = os.path.dirname(os.path.abspath(__file__))
out = open(os.path.join(here, "electrostatics_reference.txt"), "w")

# ----------------------------------------------------------------- radial
r, Rs = sp.symbols("r R", positive=True)
cases = [(sp.Rational(37795, 10000), 0, 0), (sp.Rational(32, 10), 2, 0), (sp.Rational(4), 2, 1),
         (sp.Rational(4), 2, 2), (sp.Rational(45, 10), 3, 3), (sp.Rational(5), 4, 4), (sp.Rational(3), 5, 2)]
radii = [0.02, 0.1, 0.3, 0.5, 1.2, 3.5]
out.write("# RADIAL R zeta n l F(quad) F dF/dR d2F/dR2 A B\n")
for z, n, l in cases:
    Iin = sp.integrate(r ** (n + l + 2) * sp.exp(-z * r), (r, 0, Rs))
    Iout = sp.integrate(r ** (n + 1 - l) * sp.exp(-z * r), (r, Rs, sp.oo))
    F = Rs ** (-(l + 1)) * Iin + Rs ** l * Iout
    G = sp.simplify(F / Rs ** l)
    A = sp.diff(G, Rs) / Rs
    B = sp.diff(A, Rs) / Rs
    F1, F2 = sp.diff(F, Rs), sp.diff(F, Rs, 2)
    zf = float(z)
    for R in radii:
        fin = integrate.quad(lambda t: t ** (n + l + 2) * math.exp(-zf * t), 0, R, epsabs=0, epsrel=1e-13)[0]
        fout = integrate.quad(lambda t: t ** (n + 1 - l) * math.exp(-zf * t), R, np.inf, epsabs=0, epsrel=1e-13)[0]
        fq = R ** (-(l + 1)) * fin + R ** l * fout
        vals = [sp.N(e.subs(Rs, sp.Rational(str(R))), 25) for e in (F, F1, F2, A, B)]
        out.write(f"RADIAL {R} {zf:.6f} {n} {l} {fq:.16e} " + " ".join(f"{float(v):.16e}" for v in vals) + "\n")

# ----------------------------------------------------------------- tensor
x, y, zz = sp.symbols("x y z", real=True)
inv = 1 / sp.sqrt(x ** 2 + y ** 2 + zz ** 2)
point = {x: sp.Rational(7, 10), y: sp.Rational(-13, 10), zz: sp.Rational(21, 10)}
out.write("# TENSOR nx ny nz d^k(1/R) at R = (0.7, -1.3, 2.1)\n")
for k in range(9):
    for nx in range(k, -1, -1):
        for ny in range(k - nx, -1, -1):
            nz = k - nx - ny
            d = inv
            for var, cnt in ((x, nx), (y, ny), (zz, nz)):
                if cnt:
                    d = sp.diff(d, var, cnt)
            out.write(f"TENSOR {nx} {ny} {nz} {float(sp.N(d.subs(point), 25)):.16e}\n")

# -------------------------------------------------------------------- ESP
# The model: one hydrogen at the origin (Angstrom).
PV, KAPPA = 0.8, 1.1
NL = [2, 2, 2, 3, 4]
ZETA = [4.0, 4.0, 4.0, 4.5, 5.0]       # 1/A
KAPPAP = [1.0, 0.95, 1.05, 1.0, 1.1]
rng = np.random.default_rng(5)
POP = {(l, m): round(float(rng.uniform(-0.2, 0.2)), 4) for l in range(5) for m in range(-l, l + 1)}


def poly(l, m, X, Y, Z):
    R2 = X * X + Y * Y + Z * Z
    table = {
        (0, 0): 1.0 + 0 * X,
        (1, 0): Z, (1, 1): X, (1, -1): Y,
        (2, 0): 3 * Z * Z - R2, (2, 1): X * Z, (2, -1): Y * Z, (2, 2): X * X - Y * Y, (2, -2): X * Y,
        (3, 0): 5 * Z ** 3 - 3 * Z * R2, (3, 1): X * (5 * Z * Z - R2), (3, -1): Y * (5 * Z * Z - R2),
        (3, 2): Z * (X * X - Y * Y), (3, -2): X * Y * Z, (3, 3): X * (X * X - 3 * Y * Y),
        (3, -3): Y * (3 * X * X - Y * Y),
        (4, 0): 35 * Z ** 4 - 30 * Z * Z * R2 + 3 * R2 * R2, (4, 1): X * Z * (7 * Z * Z - 3 * R2),
        (4, -1): Y * Z * (7 * Z * Z - 3 * R2), (4, 2): (X * X - Y * Y) * (7 * Z * Z - R2),
        (4, -2): X * Y * (7 * Z * Z - R2), (4, 3): X * Z * (X * X - 3 * Y * Y),
        (4, -3): Y * Z * (3 * X * X - Y * Y), (4, 4): X ** 4 - 6 * X * X * Y * Y + Y ** 4,
        (4, -4): X * Y * (X * X - Y * Y),
    }
    return table[(l, m)]


# Angular grid: Gauss-Legendre in cos(theta) times trapezoid in phi.
NT, NP = 48, 96
ct, wt = np.polynomial.legendre.leggauss(NT)
phi = 2 * np.pi * np.arange(NP) / NP
CT, PH = np.meshgrid(ct, phi, indexing="ij")
ST = np.sqrt(1 - CT * CT)
UX, UY, UZ = (ST * np.cos(PH)).ravel(), (ST * np.sin(PH)).ravel(), CT.ravel()
WANG = (np.outer(wt, np.full(NP, 2 * np.pi / NP))).ravel()

# Density normalisation: integral of |y_lm| over the sphere 2 (l > 0), y_00 = 1/(4 pi).
NORM = {}
opts = {"limit": 400, "epsabs": 1e-13, "epsrel": 1e-12}
for (l, m) in POP:
    if l == 0:
        NORM[(l, m)] = 1 / (4 * np.pi)
        continue
    f = lambda ph, t: abs(poly(l, m, math.sin(t) * math.cos(ph), math.sin(t) * math.sin(ph), math.cos(t))) * math.sin(t)
    v, _ = integrate.nquad(f, [[0, 2 * np.pi], [0, np.pi]], opts=[opts, opts])
    NORM[(l, m)] = 2.0 / v


def rho(X, Y, Z, deformation=True):
    R = np.sqrt(X * X + Y * Y + Z * Z)
    z1 = KAPPA / A0
    val = PV * z1 ** 3 * np.exp(-2 * z1 * R) / np.pi
    if not deformation:
        return val
    Rsafe = np.maximum(R, 1e-300)
    for (l, m), p in POP.items():
        z = KAPPAP[l] * ZETA[l]
        n = NL[l]
        radial = z ** (n + 3) / math.factorial(n + 2) * R ** n * np.exp(-z * R)
        val = val + p * radial * NORM[(l, m)] * poly(l, m, X, Y, Z) / Rsafe ** l
    return val


def becke(d_a, d_b, dist):
    mu = (d_a - d_b) / dist
    for _ in range(3):
        mu = 1.5 * mu - 0.5 * mu ** 3
    return 0.5 * (1 - mu)


def potential(p, deformation=True):
    p = np.asarray(p, float)
    dist = np.linalg.norm(p)
    xr, wr = np.polynomial.legendre.leggauss(160)
    total = 0.0
    for centre in (np.zeros(3), p):
        rm = 0.4
        rad = rm * (1 + xr) / (1 - xr)
        wrad = wr * 2 * rm / (1 - xr) ** 2 * rad ** 2
        X = centre[0] + np.outer(rad, UX)
        Y = centre[1] + np.outer(rad, UY)
        Z = centre[2] + np.outer(rad, UZ)
        dA = np.sqrt(X * X + Y * Y + Z * Z)
        dB = np.sqrt((X - p[0]) ** 2 + (Y - p[1]) ** 2 + (Z - p[2]) ** 2)
        sA, sB = becke(dA, dB, dist), becke(dB, dA, dist)
        w = (sA if centre is not p else sB) / (sA + sB)
        f = rho(X, Y, Z, deformation) / np.maximum(dB, 1e-300) * w
        total += np.sum(f * np.outer(wrad, WANG))
    return 1.0 / dist - total


out.write("# ESP model: H at the origin, Pv {} kappa {}; n_l {} zeta_l {} kappa'_l {}\n".format(
    PV, KAPPA, NL, ZETA, KAPPAP))
for (l, m), p in sorted(POP.items()):
    out.write(f"POP {l} {m} {p}\n")
for p in [(0.3, 0.2, -0.1), (0.9, -0.4, 0.5), (1.6, 0.7, 1.1), (-2.5, 1.8, 0.9)]:
    R = np.linalg.norm(p)
    z1 = KAPPA / A0
    exact1s = 1 / R - PV * (1 / R - (z1 + 1 / R) * np.exp(-2 * z1 * R))
    out.write(f"ESP1S {p[0]} {p[1]} {p[2]} {potential(p, False):.12e} {exact1s:.12e}\n")
    out.write(f"ESP {p[0]} {p[1]} {p[2]} {potential(p):.12e}\n")

# -------------------------------------------------------------- spherical
charges = [(0.7, 0.3, -0.2, 0.5), (-1.1, -0.6, 0.4, 0.1), (0.25, 0.2, 0.9, -0.7), (0.15, -0.4, -0.8, -0.3),
           (-0.4, 0.9, -0.1, 0.6)]
for c in charges:
    out.write("CHARGE {} {} {} {}\n".format(*c))
out.write("# SPHER l k value, k = 0 for l0, then 1c 1s 2c 2s ...\n")
for l in range(1, 5):
    comps = []
    for m in range(0, l + 1):
        for kind in (("c", "s") if m > 0 else ("0",)):
            s = 0.0
            for q, X, Y, Z in charges:
                R = math.sqrt(X * X + Y * Y + Z * Z)
                th, ph = math.acos(Z / R), math.atan2(Y, X)
                plm = special.lpmv(m, l, math.cos(th)) * (-1) ** m  # no Condon-Shortley phase
                if m == 0:
                    s += q * R ** l * plm
                else:
                    f = math.sqrt(2 * math.factorial(l - m) / math.factorial(l + m)) * R ** l * plm
                    s += q * f * (math.cos(m * ph) if kind == "c" else math.sin(m * ph))
            comps.append(s)
    for k, v in enumerate(comps):
        out.write(f"SPHER {l} {k} {v:.16e}\n")
out.close()
