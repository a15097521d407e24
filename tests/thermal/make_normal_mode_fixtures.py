#!/usr/bin/python3
"""Frequency-calculation fixtures of the normal-mode tests and their reference.

Gaussian itself is not available, so each fixture is made from a synthetic
Hessian: a random force field on the internal (non rigid-body) motions of a
molecule, with chosen frequencies.  numpy diagonalises the mass-weighted
Hessian, and the frequencies, reduced masses and Cartesian normal coordinates
are written in the layout of a Gaussian frequency run with freq=hpmodes
(high-precision blocks first, then the usual three-column blocks).

The reference (normal_mode_reference.txt) is the mean-square displacement
matrix of statistical mechanics,

    U = M^-1/2 [ sum_k hbar / (2 omega_k) coth(hbar omega_k / 2 k T) e_k e_k^T ] M^-1/2,

from the eigenvectors e_k of the mass-weighted Hessian (CODATA constants of
scipy), also in the input orientation where that is the standard one turned
(each atom's displacements turned with the turn the script made), and for the molecule placed in crystals the displacement tensors the
normal-mode transfer must give there: the molecule of the calculation is the
crystal's molecule turned and moved, so each atom's tensor is the calculated
one turned back, U_cryst = N^-1 R^T U_calc R N^-T with N = A diag(a*, b*, c*).

Run with /usr/bin/python3 (Debian's numpy and scipy); writes into
tests/fixtures/thermal and tests/thermal.  Deterministic (fixed seeds).
"""
import os

import numpy as np
from scipy import constants as C

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "thermal")

AMU = C.physical_constants["atomic mass constant"][0]
MASS = {1: 1.00783, 6: 12.0, 7: 14.00307, 8: 15.99491}
SYMBOL = {1: "H", 6: "C", 7: "N", 8: "O"}


def rotation(seed):
    rng = np.random.default_rng(seed)
    q, r = np.linalg.qr(rng.normal(size=(3, 3)))
    q = q @ np.diag(np.sign(np.diag(r)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def cell_matrices(a, b, c, al, be, ga):
    ca, cb, cg = np.cos(np.radians([al, be, ga]))
    sg = np.sin(np.radians(ga))
    v = a * b * c * np.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)
    A = np.array([[a, b * cg, c * cb], [0, b * sg, c * (ca - cb * cg) / sg], [0, 0, v / (a * b * sg)]])
    rec = np.linalg.inv(A).T  # columns: a*, b*, c* vectors
    N = A @ np.diag(np.linalg.norm(rec, axis=0))
    return A, N


def synthetic_hessian(z, x, freqs, seed):
    """Cartesian Hessian (J/m^2) with the given internal frequencies (cm^-1)."""
    n = len(z)
    m = np.repeat([MASS[k] * AMU for k in z], 3)
    sm = np.sqrt(m)
    com = (np.array([MASS[k] for k in z])[:, None] * x).sum(0) / sum(MASS[k] for k in z)
    r = x - com
    rigid = []
    for a in range(3):
        t = np.zeros((n, 3))
        t[:, a] = 1.0
        rigid.append(t.ravel() * sm)
        e = np.zeros(3)
        e[a] = 1.0
        rigid.append(np.cross(e, r).ravel() * sm)
    u, s, _ = np.linalg.svd(np.array(rigid).T, full_matrices=True)
    nrigid = int((s > 1e-8 * s.max()).sum())
    internal = u[:, nrigid:]
    assert internal.shape[1] == len(freqs)
    rng = np.random.default_rng(seed)
    q, _ = np.linalg.qr(rng.normal(size=(len(freqs),) * 2))
    omega = 2 * np.pi * C.c * 100 * np.asarray(freqs)
    hmw = internal @ q @ np.diag(omega ** 2) @ q.T @ internal.T
    return np.diag(sm) @ hmw @ np.diag(sm), m


def normal_modes(h, m, nmodes):
    """Frequencies (cm^-1), mass-weighted eigenvectors, reduced masses (amu),
    normalised Cartesian displacements."""
    sm = np.sqrt(m)
    lam, e = np.linalg.eigh(h / np.outer(sm, sm))
    order = np.argsort(lam)[-nmodes:]
    lam, e = lam[order], e[:, order]
    nu = np.sqrt(lam) / (2 * np.pi * C.c * 100)
    d = e / sm[:, None]
    mu = 1.0 / ((e ** 2) / (m[:, None] / AMU)).sum(0)
    lcart = d / np.linalg.norm(d, axis=0)
    return nu, e, mu, lcart


def msd_matrix(m, nu, e, temp, include=None):
    """Cartesian mean-square displacement matrix, Angstrom squared."""
    omega = 2 * np.pi * C.c * 100 * nu
    sm = np.sqrt(m)
    u = np.zeros((len(m), len(m)))
    for k in range(len(nu)):
        if include is not None and not include[k]:
            continue
        amp = C.hbar / (2 * omega[k]) / np.tanh(C.hbar * omega[k] / (2 * C.k * temp))
        v = e[:, k] / sm
        u += amp * np.outer(v, v)
    return u * 1e20


def orientation_block(title, z, x, with_type):
    lines = ["                          %s                          " % title,
             " " + "-" * 69]
    if with_type:
        lines += [" Center     Atomic      Atomic             Coordinates (Angstroms)",
                  " Number     Number       Type             X           Y           Z"]
    else:
        lines += [" Center     Atomic              Coordinates (Angstroms)",
                  " Number     Number             X           Y           Z"]
    lines.append(" " + "-" * 69)
    for i, (zi, xi) in enumerate(zip(z, x), 1):
        if with_type:
            lines.append("%7d%11d%12d    %12.6f%12.6f%12.6f" % (i, zi, 0, *xi))
        else:
            lines.append("%7d%11d    %12.6f%12.6f%12.6f" % (i, zi, *xi))
    lines.append(" " + "-" * 69)
    return lines


def header(banner, route):
    out = [" Entering Gaussian System, Link 0=g%s" % (banner or "09"), " Initial command:"]
    if banner:
        out += [" ******************************************",
                " This is part of the Gaussian(R) %s program.  It is based on" % banner,
                " ******************************************"]
    return out + [" " + route, ""]


def frequency_blocks(z, nu, mu, lcart, hpmodes=True):
    """The frequency listing: with hpmodes the high-precision blocks (five
    modes each, headed Coord Atom) before the usual three-column ones."""
    n = len(z)
    out = [" Rotational constants (GHZ):     12.3456789      2.3456789      1.3456789", "",
           " Low frequencies ---   -0.0012   -0.0008    0.0005    0.0009    0.0011    0.0015"]
    head = [" Harmonic frequencies (cm**-1), IR intensities (KM/Mole), Raman scattering",
            " activities (A**4/AMU), depolarization ratios for plane and unpolarized",
            " incident light, reduced masses (AMU), force constants (mDyne/A),",
            " and normal coordinates:"]
    if hpmodes:
        out += head
        k_const = mu * AMU * (2 * np.pi * C.c * 100 * nu) ** 2 / 100.0  # mDyne/A
        for b in range(0, len(nu), 5):
            cols = range(b, min(b + 5, len(nu)))
            out.append("                  " + "".join("%23d" % (k + 1) for k in cols))
            out.append("                  " + "".join("%23s" % "A" for k in cols))
            out.append("     Frequencies --- " + "".join("%23.4f" % nu[k] for k in cols)[2:])
            out.append("  Reduced masses --- " + "".join("%23.4f" % mu[k] for k in cols)[2:])
            out.append(" Force constants --- " + "".join("%23.4f" % k_const[k] for k in cols)[2:])
            out.append("  IR Intensities --- " + "".join("%23.4f" % (10.0 + k) for k in cols)[2:])
            out.append(" Coord Atom Element:")
            for i in range(3 * n):
                out.append("%5d%6d%6d" % (i % 3 + 1, i // 3 + 1, z[i // 3]) +
                           "".join("%23.5f" % lcart[i, k] for k in cols)[6:])
    out += head
    for b in range(0, len(nu), 3):
        cols = range(b, min(b + 3, len(nu)))
        out.append("                  " + "".join("%23d" % (k + 1) for k in cols))
        out.append(" Frequencies --" + "".join("%23.4f" % nu[k] for k in cols))
        out.append(" Red. masses --" + "".join("%23.4f" % mu[k] for k in cols))
        out.append("  Atom  AN      X      Y      Z        X      Y      Z        X      Y      Z")
        for i in range(n):
            out.append("%6d%4d" % (i + 1, z[i]) + "".join(
                "  %7.2f%7.2f%7.2f" % tuple(lcart[3 * i:3 * i + 3, k]) for k in cols))
    return out + ["", " - Thermochemistry -", " Temperature   298.150 Kelvin.  Pressure   1.00000 Atm."]


def gaussian_output(banner, z, x_input, x_std, nu, mu, lcart, with_type=True):
    out = header(banner, "#p B3LYP/6-31G(d) freq=hpmodes")
    out += orientation_block("Input orientation:", z, x_input, with_type)
    out += orientation_block("Standard orientation:", z, x_std, with_type)
    out += frequency_blocks(z, nu, mu, lcart)
    out += [" Normal termination of Gaussian %s." % (banner or "09")]
    return "\n".join(out) + "\n"


def standard_orientation(z, x):
    """Gaussian's standard orientation of a geometry: the centre of mass at
    the origin, the principal axes of inertia along x, y, z (a proper turn,
    signs fixed by the largest component)."""
    w = np.array([MASS[k] for k in z])
    com = (w[:, None] * x).sum(0) / w.sum()
    r = x - com
    inertia = sum(wi * (ri @ ri * np.eye(3) - np.outer(ri, ri)) for wi, ri in zip(w, r))
    _, v = np.linalg.eigh(inertia)
    for k in range(3):
        if v[np.argmax(np.abs(v[:, k])), k] < 0:
            v[:, k] = -v[:, k]
    if np.linalg.det(v) < 0:
        v[:, 2] = -v[:, 2]
    return r @ v, v, com


def linear_hessian(z, x, stretch, bend, seed):
    """Cartesian Hessian (J/m^2) of a linear molecule along z with the
    symmetry of the line: random stretches along z, and the same random
    bending force field in the xz and the yz plane (degenerate pairs)."""
    n = len(z)
    w = np.array([MASS[k] for k in z])
    sm = np.sqrt(w * AMU)
    zr = x[:, 2] - (w * x[:, 2]).sum() / w.sum()

    def complement(vectors):
        q, _ = np.linalg.qr(np.column_stack(vectors + [np.eye(n)[:, k] for k in range(n)]))
        return q[:, len(vectors):]

    rng = np.random.default_rng(seed)
    bz = complement([sm / np.linalg.norm(sm)])
    rot = sm * zr
    bx = complement([sm / np.linalg.norm(sm), rot / np.linalg.norm(rot)])
    omega = lambda f: (2 * np.pi * C.c * 100 * np.asarray(f)) ** 2
    qs, _ = np.linalg.qr(rng.normal(size=(n - 1, n - 1)))
    qb, _ = np.linalg.qr(rng.normal(size=(n - 2, n - 2)))
    hz = bz @ qs @ np.diag(omega(stretch)) @ qs.T @ bz.T
    hb = bx @ qb @ np.diag(omega(bend)) @ qb.T @ bx.T
    hmw = np.zeros((3 * n, 3 * n))
    for c, block in ((0, hb), (1, hb), (2, hz)):
        hmw[c::3, c::3] = block
    m = np.repeat(sm ** 2, 3)
    return np.diag(np.sqrt(m)) @ hmw @ np.diag(np.sqrt(m)), m


def turned(u, q):
    """The 3N x 3N matrix u with every atom's displacements turned by q."""
    n = len(u) // 3
    big = np.kron(np.eye(n), q)
    return big @ u @ big.T


def lower_triangle(u):
    return ["%.10e" % u[i, j] for i in range(len(u)) for j in range(i + 1)]


def main():
    ref = []

    # Water, Gaussian 09 layout.
    z = [8, 1, 1]
    x = np.array([[0.0, 0.0, 0.117300], [0.0, 0.757200, -0.469200], [0.0, -0.757200, -0.469200]])
    h, m = synthetic_hessian(z, x, [1648.0, 3832.0, 3943.0], 11)
    nu, e, mu, lc = normal_modes(h, m, 3)
    with open(os.path.join(FIXTURES, "water_g09.out"), "w") as f:
        f.write(gaussian_output("09", z, x + 0.25, x, nu, mu, lc))
    ref.append("molecule water n 9 temp 100")
    ref += lower_triangle(msd_matrix(m, nu, e, 100.0))
    ref.append("molecule water_300K_without_mode_1 n 9 temp 300")
    ref += lower_triangle(msd_matrix(m, nu, e, 300.0, [False, True, True]))
    ref.append("molecule water_scaled_0.95 n 9 temp 100")
    ref += lower_triangle(msd_matrix(m, nu * 0.95, e, 100.0))

    # Carbon dioxide, linear, the older layout without the atomic-type column.
    z = [6, 8, 8]
    x = np.array([[0.0, 0.0, 0.0], [0.0, 0.0, 1.1621], [0.0, 0.0, -1.1621]])
    h, m = synthetic_hessian(z, x, [667.0, 667.0, 1333.0, 2349.0], 12)
    nu, e, mu, lc = normal_modes(h, m, 4)
    with open(os.path.join(FIXTURES, "co2_g98.out"), "w") as f:
        f.write(gaussian_output(None, z, x, x, nu, mu, lc, with_type=False))
    ref.append("molecule co2 n 9 temp 100")
    ref += lower_triangle(msd_matrix(m, nu, e, 100.0))

    # The formamide-like molecule C1 N1 O2 H2 H3 of the refinement round-trip
    # fixture (atoms 3 to 7 of its vq.inp), in its orthorhombic cell and in a
    # triclinic one, turned and moved into the frame of a calculation.
    frac = np.array([[0.256572, 0.611341, 0.222061], [0.170575, 0.744662, 0.202699],
                     [0.415142, 0.609944, 0.245851], [0.185392, 0.500968, 0.232258],
                     [0.235604, 0.846859, 0.196728]])
    z = [6, 7, 8, 1, 1]
    R = rotation(5)
    shift = np.array([0.3, -0.2, 0.1])
    freqs = [420.0, 580.0, 640.0, 1050.0, 1260.0, 1390.0, 1720.0, 2900.0, 3450.0]
    for name, cell in (("rtrip", (7.8, 8.6, 5.6, 90.0, 90.0, 90.0)), ("triclinic", (7.8, 8.6, 5.6, 80.0, 105.0, 95.0))):
        A, N = cell_matrices(*cell)
        xc = frac @ A.T
        centroid = xc.mean(0)
        xcalc = (xc - centroid) @ R.T + shift
        h, m = synthetic_hessian(z, xcalc, freqs, 13)
        nu, e, mu, lc = normal_modes(h, m, 9)
        ucalc = msd_matrix(m, nu, e, 100.0)
        if name == "rtrip":
            with open(os.path.join(FIXTURES, "rtrip_g09.out"), "w") as f:
                f.write(gaussian_output("09", z, xc, xcalc, nu, mu, lc))
            ref.append("molecule rtrip n 15 temp 100")
            ref += lower_triangle(ucalc)
            # The input orientation is the crystal's Cartesian frame:
            # displacements turn back with R^T.
            ref.append("molecule rtrip_input n 15 temp 100")
            ref += lower_triangle(turned(ucalc, R.T))
        # vq_mod2.inp straight from the reference (no rounding through vqmod1).
        lines = ["TITL  reference (make_normal_mode_fixtures.py)", "GROUP    5"]
        for i in range(5):
            b = ucalc[3 * i:3 * i + 3, 3 * i:3 * i + 3]
            lines.append("%-8s%8d %.10f %.10f %.10f" % (SYMBOL[z[i]] + str(i + 1), i + 3, *xcalc[i]))
            lines.append(" %.12f %.12f %.12f %.12f %.12f %.12f" % (b[0, 0], b[1, 1], b[2, 2], b[0, 1], b[0, 2], b[1, 2]))
            ub = np.linalg.inv(N) @ R.T @ b @ R @ np.linalg.inv(N).T
            ref.append("crystal %s atom %d u %.10e %.10e %.10e %.10e %.10e %.10e" % (
                name, i + 3, ub[0, 0], ub[1, 1], ub[2, 2], ub[0, 1], ub[0, 2], ub[1, 2]))
        lines.append("END")
        with open(os.path.join(FIXTURES, "%s_mod2.inp" % name), "w") as f:
            f.write("\n".join(lines) + "\n")

    # Hydrogen peroxide as an "opt freq" run followed by a second job
    # (--Link1--) at another level with freq=hpmodes: three job steps in one
    # file.  The optimisation starts 0.04 to 0.3 Angstrom away from the
    # final geometry, so its first standard orientation is another geometry
    # in other axes; every orientation block of the final geometry has the
    # input orientation turned against the standard one.  The tensors are
    # those of the last job (the one with high-precision modes), at the
    # final geometry, in either orientation.
    z = [8, 8, 1, 1]
    oo, oh, ang, dih = 1.452, 0.967, np.radians(99.8), np.radians(115.0)
    x = np.array([[-oo / 2, 0.0, 0.0], [oo / 2, 0.0, 0.0],
                  [-oo / 2 + oh * np.cos(ang), oh * np.sin(ang), 0.0],
                  [oo / 2 - oh * np.cos(ang), oh * np.sin(ang) * np.cos(dih), oh * np.sin(ang) * np.sin(dih)]])
    x_in = x @ rotation(31).T + np.array([2.4, -1.3, 3.7])
    x_std, v, _ = standard_orientation(z, x_in)
    rng = np.random.default_rng(32)
    delta = rng.normal(size=(4, 3))
    delta *= (rng.uniform(0.04, 0.3, size=4) / np.linalg.norm(delta, axis=1))[:, None]
    out = header("09", "#p B3LYP/6-31G(d) opt freq")
    for step, xs in enumerate((x_in + delta, x_in + delta / 3, x_in), 1):
        out += orientation_block("Input orientation:", z, xs, True)
        out += orientation_block("Standard orientation:", z, standard_orientation(z, xs)[0], True)
        out += [" Rotational constants (GHZ):     12.3456789      2.3456789      1.3456789",
                " Step number   %d out of a maximum of   20" % step]
    out += ["    -- Stationary point found.", " Optimization completed.", " Normal termination of Gaussian 09."]
    jobs = (("#P Geom=AllCheck Guess=TCheck SCRF=Check GenChk RB3LYP/6-31G(d) Freq",
             [352.0, 880.0, 1305.0, 1420.0, 3655.0, 3662.0], 33, False),
            ("#p MP2/6-31G(d) freq=hpmodes geom=check guess=read",
             [385.0, 915.0, 1290.0, 1398.0, 3720.0, 3731.0], 34, True))
    for step, (route, freqs, seed, hp) in enumerate(jobs, 2):
        out += [" Link1:  Proceeding to internal job step number  %d." % step,
                " " + "-" * 70, " " + route, " " + "-" * 70]
        out += orientation_block("Input orientation:", z, x_in, True)
        out += orientation_block("Standard orientation:", z, x_std, True)
        h, m = synthetic_hessian(z, x_std, freqs, seed)
        nu, e, mu, lc = normal_modes(h, m, 6)
        out += frequency_blocks(z, nu, mu, lc, hpmodes=hp)
        out += [" Normal termination of Gaussian 09."]
    with open(os.path.join(FIXTURES, "hooh_link1_g09.out"), "w") as f:
        f.write("\n".join(out) + "\n")
    ref.append("molecule hooh_job3 n 12 temp 100")
    ref += lower_triangle(msd_matrix(m, nu, e, 100.0))
    ref.append("molecule hooh_job3_input n 12 temp 100")
    ref += lower_triangle(turned(msd_matrix(m, nu, e, 100.0), v))
    for i in range(4):
        ref.append("position hooh standard %d %.6f %.6f %.6f" % (i + 1, *x_std[i]))
        ref.append("position hooh input %d %.6f %.6f %.6f" % (i + 1, *x_in[i]))

    # Hydrogen cyanide, linear, Gaussian 16 layout, with a force field of
    # the symmetry of the line (degenerate bending pair) and the input
    # orientation turned off the axis of the standard one.
    z = [1, 6, 7]
    x = np.array([[0.0, 0.0, -1.066], [0.0, 0.0, 0.0], [0.0, 0.0, 1.156]])
    x = x - (np.array([MASS[k] for k in z])[:, None] * x).sum(0) / sum(MASS[k] for k in z)
    q = rotation(41)
    h, m = linear_hessian(z, x, [2129.0, 3311.0], [727.0], 42)
    nu, e, mu, lc = normal_modes(h, m, 4)
    with open(os.path.join(FIXTURES, "hcn_g16.out"), "w") as f:
        f.write(gaussian_output("16", z, x @ q.T + np.array([0.5, 1.5, -0.5]), x, nu, mu, lc))
    ref.append("molecule hcn n 9 temp 100")
    ref += lower_triangle(msd_matrix(m, nu, e, 100.0))
    ref.append("molecule hcn_input n 9 temp 100")
    ref += lower_triangle(turned(msd_matrix(m, nu, e, 100.0), q))

    ref.append("constant h_over_8pi2c %.12e" % (C.h / (8 * np.pi ** 2 * C.c * 100) / AMU * 1e20))
    ref.append("constant hc_over_2k %.12e" % (C.h * C.c * 100 / (2 * C.k)))
    with open(os.path.join(HERE, "normal_mode_reference.txt"), "w") as f:
        f.write("# Written by make_normal_mode_fixtures.py (numpy %s, scipy): do not edit.\n" % np.__version__)
        f.write("\n".join(ref) + "\n")


if __name__ == "__main__":
    main()
