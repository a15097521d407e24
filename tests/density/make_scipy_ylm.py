#!/usr/bin/python3
"""Reference values of the density-normalised real spherical harmonics from
scipy's complex spherical harmonics.

For l = 0..6 the complex Y_l^m of scipy are combined into real ones
(m > 0: sqrt(2) (-1)^m Re Y_l^m, m < 0: sqrt(2) (-1)^m Im Y_l^|m|, m = 0: Y_l^0),
which are cosine type for m > 0 and sine type for m < 0.  Each real harmonic
is then scaled by the constant K_lm that makes the integral of its absolute
value over the unit sphere 2 (1 for l = 0); the integral is done here with
scipy's adaptive quadrature, split at the nodal latitudes, independently of
the suite's own tables.  Output: the constants and the scaled values at
fixed pseudo-random points.

Run:  /usr/bin/python3 tests/density/make_scipy_ylm.py > tests/density/data/scipy_real_ylm.txt
"""
import numpy as np
from scipy import integrate, optimize, special

LMAX = 6


def real_ylm(l, m, theta, phi):
    """Real harmonic at polar angle theta, azimuth phi (scipy: sph_harm(m, l, azimuth, polar))."""
    if m == 0:
        return special.sph_harm(0, l, phi, theta).real
    y = special.sph_harm(abs(m), l, phi, theta)
    sign = (-1.0) ** abs(m)
    return np.sqrt(2.0) * sign * (y.real if m > 0 else y.imag)


def abs_integral(l, m):
    """Integral of |real Y_lm| over the unit sphere."""
    # The harmonic factorises into f(theta) g(phi); integrate |f| sin(theta)
    # between the nodal latitudes and |g| in closed form.
    phi0 = 0.0 if m >= 0 else np.pi / (2 * abs(m))  # where |g| is largest
    f = lambda t: real_ylm(l, m, t, phi0)
    grid = np.linspace(0.0, np.pi, 20001)
    vals = np.array([f(t) for t in grid])
    nodes = [0.0]
    for i in range(len(grid) - 1):
        if vals[i] * vals[i + 1] < 0:
            nodes.append(optimize.brentq(f, grid[i], grid[i + 1], xtol=1e-15))
    nodes.append(np.pi)
    theta_part = 0.0
    for a, b in zip(nodes[:-1], nodes[1:]):
        val, _ = integrate.quad(lambda t: abs(f(t)) * np.sin(t), a, b, epsabs=1e-14, epsrel=1e-13, limit=200)
        theta_part += val
    phi_part = 2.0 * np.pi if m == 0 else 4.0  # integral of |cos(m phi)| or |sin(m phi)| over 2 pi
    return theta_part * phi_part


def main():
    rng = np.random.default_rng(5130)
    lines = ["# density-normalised real spherical harmonics from scipy " + __import__("scipy").__version__,
             "# K l m K_lm     (integral of |K_lm Y_lm| over the sphere = 2, or 1 for l = 0)",
             "# P x y z  then 49 values y_lm, l = 0..6, m = -l..l"]
    K = {}
    for l in range(LMAX + 1):
        for m in range(-l, l + 1):
            target = 1.0 if l == 0 else 2.0
            K[(l, m)] = target / abs_integral(l, m)
            lines.append(f"K {l} {m} {K[(l, m)]:.17e}")
    points = []
    for radius in (0.35, 1.0, 2.7):
        for _ in range(12):
            v = rng.normal(size=3)
            points.append(radius * v / np.linalg.norm(v))
    points.append(np.array([0.0, 0.0, 1.3]))     # on the z axis
    points.append(np.array([0.8, -0.6, 0.0]))    # in the xy plane
    for p in points:
        r = np.linalg.norm(p)
        theta = np.arccos(np.clip(p[2] / r, -1.0, 1.0))
        phi = np.arctan2(p[1], p[0])
        vals = [K[(l, m)] * real_ylm(l, m, theta, phi) for l in range(LMAX + 1) for m in range(-l, l + 1)]
        lines.append("P " + " ".join(f"{c:.17e}" for c in p))
        lines.append(" ".join(f"{v:.17e}" for v in vals))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
