#!/usr/bin/python3
"""Integrals over the topological atom of one of two hydrogen atoms with
exact 1s densities (exponent 1/bohr) 2 A apart: the basin is the half-space
of the atom bounded by the mid-plane, cut at 5 A from its nucleus (the
longest ray of the test).  Nested scipy.integrate.quad in spherical
coordinates about the nucleus, polar axis towards the other atom, so that
the ray length is min(d / cos(theta), R) for theta below 90 degrees and R
beyond.  The reference of the two-atom test (h2_basin_reference.txt).

Each line: the listing label, the value in atomic units (repr).  Quantities
for the atom A at +d on x, the other atom B at -d:
  N     integral of rho
  L     -1/4 integral of the Laplacian of rho
  VNEO  -integral of rho / r_A
  VNET  -integral of rho / r_B
  FAXA  integral of rho (x - x_A) / r_A^3
  FBXA  integral of rho (x - x_B) / r_B^3
  R(-1), R(+1), R(+2)  integral of rho r_A^n
  GR(0) integral of grad rho . (r - R_A)
  IUN   -integral of rho ln rho
  DX    -integral of rho (x - x_A)
  VTOT  volume of the basin (bohr^3)

Run:  /usr/bin/python3 make_h2_basin_reference.py > h2_basin_reference.txt
"""
import math

from scipy.integrate import quad

A0 = 0.529177249
D = 1.0 / A0          # half the distance, bohr
R = 5.0 / A0          # longest ray, bohr


def rho1s(r):
    return math.exp(-2.0 * r) / math.pi


def quantities(r, t):
    """The integrands at distance r from A, angle t from the axis A -> B."""
    c, s = math.cos(t), math.sin(t)
    x = D - r * c                      # x of the point; A at +D, B at -D
    rb = math.hypot(x + D, r * s)
    ra = r
    rho_a, rho_b = rho1s(ra), rho1s(rb)
    rho = rho_a + rho_b
    lap = (4.0 - 4.0 / ra) * rho_a + (4.0 - 4.0 / rb) * rho_b
    # grad rho . (r - R_A): the A term is radial, the B term along r - R_B.
    dxa, dya = x - D, r * s
    dxb = x + D
    g = -2.0 * rho_a * ra + (-2.0 * rho_b / rb) * (dxb * dxa + dya * dya)
    return {
        "N": rho,
        "L": -0.25 * lap,
        "VNEO": -rho / ra,
        "VNET": -rho / rb,
        "FAXA": rho * dxa / ra**3,
        "FBXA": rho * dxb / rb**3,
        "R(-1)": rho / ra,
        "R(+1)": rho * ra,
        "R(+2)": rho * ra * ra,
        "GR(0)": g,
        "IUN": -rho * math.log(rho),
        "DX": -rho * dxa,
        "VTOT": 1.0,
    }


def length(t):
    c = math.cos(t)
    return min(D / c, R) if c > 0 else R


def integral(name):
    def inner(t):
        return quad(lambda r: quantities(r, t)[name] * r * r, 0.0, length(t), epsabs=1e-13, epsrel=1e-12,
                    limit=200)[0] * math.sin(t)
    tc = math.acos(D / R)
    return 2.0 * math.pi * quad(inner, 0.0, math.pi, points=[tc, 0.5 * math.pi], epsabs=1e-12, epsrel=1e-11,
                                limit=200)[0]


for name in ("N", "L", "VNEO", "VNET", "FAXA", "FBXA", "R(-1)", "R(+1)", "R(+2)", "GR(0)", "IUN", "DX", "VTOT"):
    print(f"{name} {integral(name)!r}")
