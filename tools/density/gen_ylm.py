#!/usr/bin/python3
"""Generate src/density/ylm_poly.cpp, the polynomial kernels of the real
spherical harmonics y_lm = llm(l, m) P_lm(x, y, z) / r^l, l = 0..6.

The polynomials P_lm are given below in the form the model's harmonics are
defined in (r^2 standing for the squared distance).  From them this script
writes, per (l, m), closed expressions for
  - P as written, with r^2 taken from the (possibly clamped) radius,
  - P with r^2 expanded as x^2 + y^2 + z^2, its gradient and its Hessian,
so that no derivative is ever typed by hand.  It also checks that every
expanded P_lm is a harmonic polynomial of degree l and that the (l, m) of
one l are mutually orthogonal on the sphere.

Run:  /usr/bin/python3 tools/density/gen_ylm.py > src/density/ylm_poly.cpp
"""
import re
import sys

import sympy as sp

# (l, m, P_lm); m > 0 cosine type, m < 0 sine type.
TABLE = """
| 0 | 0 | 1 |
| 1 | 0 | z |
| 1 | 1 | x |
| 1 | -1 | y |
| 2 | 0 | 3z^2 - r^2 |
| 2 | 1 | xz |
| 2 | -1 | yz |
| 2 | 2 | (x^2 - y^2)/2 |
| 2 | -2 | xy |
| 3 | 0 | 5z^3 - 3zr^2 |
| 3 | 1 | x(5z^2 - r^2) |
| 3 | -1 | y(5z^2 - r^2) |
| 3 | 2 | z(x^2 - y^2) |
| 3 | -2 | 2xyz |
| 3 | 3 | x^3 - 3xy^2 |
| 3 | -3 | 3x^2y - y^3 |
| 4 | 0 | 35z^4 - 30z^2r^2 + 3r^4 |
| 4 | 1 | x(7z^3 - 3zr^2) |
| 4 | -1 | y(7z^3 - 3zr^2) |
| 4 | 2 | (x^2 - y^2)(7z^2 - r^2) |
| 4 | -2 | 2xy(7z^2 - r^2) |
| 4 | 3 | z(x^3 - 3xy^2) |
| 4 | -3 | z(3x^2y - y^3) |
| 4 | 4 | x^4 - 6x^2y^2 + y^4 |
| 4 | -4 | 4x^3y - 4xy^3 |
| 5 | 0 | 63z^5 - 70z^3r^2 + 15zr^4 |
| 5 | 1 | x(21z^4 - 14z^2r^2 + r^4) |
| 5 | -1 | y(21z^4 - 14z^2r^2 + r^4) |
| 5 | 2 | (x^2 - y^2)(3z^3 - zr^2) |
| 5 | -2 | 2xy(3z^3 - zr^2) |
| 5 | 3 | (x^3 - 3xy^2)(9z^2 - r^2) |
| 5 | -3 | (3x^2y - y^3)(9z^2 - r^2) |
| 5 | 4 | z(x^4 - 6x^2y^2 + y^4) |
| 5 | -4 | z(4x^3y - 4xy^3) |
| 5 | 5 | x^5 - 10x^3y^2 + 5xy^4 |
| 5 | -5 | 5x^4y - 10x^2y^3 + y^5 |
| 6 | 0 | 231z^6 - 315z^4r^2 + 105z^2r^4 - 5r^6 |
| 6 | 1 | x(33z^5 - 30z^3r^2 + 5zr^4) |
| 6 | -1 | y(33z^5 - 30z^3r^2 + 5zr^4) |
| 6 | 2 | (x^2 - y^2)(33z^4 - 18z^2r^2 + r^4) |
| 6 | -2 | 2xy(33z^4 - 18z^2r^2 + r^4) |
| 6 | 3 | (x^3 - 3xy^2)(11z^3 - 3zr^2) |
| 6 | -3 | (3x^2y - y^3)(11z^3 - 3zr^2) |
| 6 | 4 | (x^4 - 6x^2y^2 + y^4)(11z^2 - r^2) |
| 6 | -4 | (4x^3y - 4xy^3)(11z^2 - r^2) |
| 6 | 5 | z(x^5 - 10x^3y^2 + 5xy^4) |
| 6 | -5 | z(5x^4y - 10x^2y^3 + y^5) |
| 6 | 6 | x^6 - 15x^4y^2 + 15x^2y^4 - y^6 |
| 6 | -6 | 6x^5y - 20x^3y^3 + 6xy^5 |
"""

x, y, z, r, r2 = sp.symbols("x y z r r2")
LMAX = 6


def parse(text):
    """Turn '3zr^2' style text into a sympy expression in x, y, z, r."""
    s = text.replace(" ", "")
    # implicit products: digit or letter or ')' followed by a letter or '('
    s = re.sub(r"(?<=[0-9a-z)])(?=[a-z(])", "*", s)
    s = s.replace("^", "**")
    return sp.sympify(s, locals={"x": x, "y": y, "z": z, "r": r})


def rows():
    out = []
    for line in TABLE.strip().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        out.append((int(cells[0]), int(cells[1]), parse(cells[2])))
    return out


def written(expr):
    """P as written, with every even power of r as a power of r2."""
    e = sp.expand(expr)
    if e.has(r):
        poly = sp.Poly(e, r)
        assert all(k[0] % 2 == 0 for k in poly.monoms()), expr
        e = sp.expand(sum(c * r2 ** (k[0] // 2) for k, c in zip(poly.monoms(), poly.coeffs())))
    return e


def cxx(expr):
    """C++ text of a polynomial in x, y, z, r2 using precomputed powers."""
    e = sp.expand(expr)
    if e == 0:
        return "0.0"
    poly = sp.Poly(e, x, y, z, r2)
    terms = []
    for (a, b, c, d), coef in zip(poly.monoms(), poly.coeffs()):
        factors = []
        for name, p in (("x", a), ("y", b), ("z", c)):
            if p:
                factors.append(name if p == 1 else f"{name}{p}")
        if d:
            factors.append("r2" if d == 1 else f"r{2 * d}")
        coef = sp.Rational(coef)
        mag = abs(coef)
        num = f"{float(mag)!r}" if mag.q != 1 else f"{int(mag)}.0"
        body = "*".join(factors)
        if not body:
            t = num
        elif mag == 1:
            t = body
        else:
            t = f"{num}*{body}"
        terms.append(("-" if coef < 0 else "+", t))
    text = ("-" if terms[0][0] == "-" else "") + terms[0][1]
    for sign, t in terms[1:]:
        text += f" {sign} {t}"
    return text


def sphere_mean(i, j, k):
    """Mean of x^i y^j z^k over the unit sphere."""
    if i % 2 or j % 2 or k % 2:
        return sp.Integer(0)
    return sp.factorial2(i - 1) * sp.factorial2(j - 1) * sp.factorial2(k - 1) / sp.factorial2(i + j + k + 1)


def sphere_integral(e):
    poly = sp.Poly(sp.expand(e), x, y, z)
    return sum(c * sphere_mean(*mon) for mon, c in zip(poly.monoms(), poly.coeffs()))


def check(table):
    rr = x**2 + y**2 + z**2
    by_l = {}
    for l, m, p in table:
        e = sp.expand(p.subs(r, sp.sqrt(rr)))
        poly = sp.Poly(e, x, y, z)
        assert poly.is_homogeneous and poly.total_degree() == l, (l, m)
        lap = sp.diff(e, x, 2) + sp.diff(e, y, 2) + sp.diff(e, z, 2)
        assert sp.expand(lap) == 0, f"P({l},{m}) is not harmonic"
        by_l.setdefault(l, []).append((m, e))
    for l, items in by_l.items():
        for i, (m1, e1) in enumerate(items):
            for m2, e2 in items[i + 1:]:
                assert sphere_integral(e1 * e2) == 0, f"P({l},{m1}) and P({l},{m2}) not orthogonal"


def main():
    table = rows()
    assert len(table) == (LMAX + 1) ** 2
    check(table)
    rr = x**2 + y**2 + z**2
    out = []
    w = out.append
    w("// Polynomial kernels of the real spherical harmonics, l = 0..6.")
    w("// Generated by tools/density/gen_ylm.py from the table of P_lm; do not edit.")
    w('#include "density/ylm_poly.hpp"')
    w("")
    w("namespace vq::density::detail {")
    w("")
    w("namespace {")
    w("struct Powers {")
    w("  double x, y, z, x2, y2, z2, x3, y3, z3, x4, y4, z4, x5, y5, z5, x6, y6, z6;")
    w("  Powers(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {")
    w("    x2 = x * x; y2 = y * y; z2 = z * z;")
    w("    x3 = x2 * x; y3 = y2 * y; z3 = z2 * z;")
    w("    x4 = x2 * x2; y4 = y2 * y2; z4 = z2 * z2;")
    w("    x5 = x4 * x; y5 = y4 * y; z5 = z4 * z;")
    w("    x6 = x3 * x3; y6 = y3 * y3; z6 = z3 * z3;")
    w("  }")
    w("};")
    w("}  // namespace")
    w("")
    unpack = "  [[maybe_unused]] const auto [x, y, z, x2, y2, z2, x3, y3, z3, x4, y4, z4, x5, y5, z5, x6, y6, z6] = Powers(px, py, pz);"

    w("double ylm_poly(int l, int m, double px, double py, double pz, double r2) {")
    w(unpack)
    w("  [[maybe_unused]] const double r4 = r2 * r2, r6 = r4 * r2;")
    w("  switch (l * (l + 1) + m) {")
    for l, m, p in table:
        w(f"    case {l * (l + 1) + m}: return {cxx(written(p))};  // ({l},{m})")
    w("  }")
    w("  return 0.0;")
    w("}")
    w("")

    w("void ylm_poly_d1(int l, int m, double px, double py, double pz, double& p, double g[3]) {")
    w(unpack)
    w("  switch (l * (l + 1) + m) {")
    for l, m, p in table:
        e = sp.expand(p.subs(r, sp.sqrt(rr)))
        w(f"    case {l * (l + 1) + m}:  // ({l},{m})")
        w(f"      p = {cxx(e)};")
        for i, v in enumerate((x, y, z)):
            w(f"      g[{i}] = {cxx(sp.diff(e, v))};")
        w("      return;")
    w("  }")
    w("  p = g[0] = g[1] = g[2] = 0.0;")
    w("}")
    w("")

    w("void ylm_poly_d2(int l, int m, double px, double py, double pz, double& p, double g[3], double h[6]) {")
    w(unpack)
    w("  switch (l * (l + 1) + m) {")
    pairs = ((x, x), (y, y), (z, z), (x, y), (x, z), (y, z))
    for l, m, p in table:
        e = sp.expand(p.subs(r, sp.sqrt(rr)))
        w(f"    case {l * (l + 1) + m}:  // ({l},{m})")
        w(f"      p = {cxx(e)};")
        for i, v in enumerate((x, y, z)):
            w(f"      g[{i}] = {cxx(sp.diff(e, v))};")
        for i, (a, b) in enumerate(pairs):
            w(f"      h[{i}] = {cxx(sp.diff(e, a, b))};")
        w("      return;")
    w("  }")
    w("  p = g[0] = g[1] = g[2] = 0.0;")
    w("  for (int i = 0; i < 6; ++i) h[i] = 0.0;")
    w("}")
    w("")
    w("}  // namespace vq::density::detail")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
