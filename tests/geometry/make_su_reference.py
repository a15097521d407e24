#!/usr/bin/python3
"""Standard uncertainties of the refined thpp model from its covariance file
and its cell's s.u., by cctbx and by a numpy Jacobian.

    /usr/bin/python3 tests/geometry/make_su_reference.py > tests/geometry/su_reference.txt

Model: tests/fixtures/geometry/thpp (vq.mas, vq.res and vq.cov of the README
example refined with SAVE *CORMAT).  The covariance file holds, per refined
parameter, its atom and code (1 to 3: x, y, z; 4 to 9: U11 .. U23); its matrix
is the covariance of those parameters.  The cell parameters are independent,
with the s.u. of the CELLSD card (A and degrees), as SHELXL takes them.

  DIST i j op t1 t2 t3 value su_cctbx su_numpy
      i to atom j under operator op (1-based, the operator list of LATT and
      SYMM with its inversion copies) and translation t; every bond up to 1.7 A
  ANGLE a op t1 t2 t3 i b op t1 t2 t3 value su_cctbx su_numpy
      the angle a-i-b at atom i between two of its bonds
  TORSION a op t1 t2 t3 b c op t1 t2 t3 d value su_cctbx su_numpy
      a-b-c-d with b and d as stored, a and c bonded to b, d bonded to c
  UEQ label ueq su      U_eq of an anisotropic atom (cctbx adptbx) and its s.u.
                        from the covariance of its Uij
  FORMAT value su text  cctbx's format_float_with_standard_uncertainty

The same model in a triclinic cell with larger s.u. (the fractional
coordinates and the covariance file as they are, space group P-1: the master
file without its SYMM card), where the cell's part is of the size of the
coordinates' or above:

  VCELL a b c alpha beta gamma sa sb sc salpha sbeta sgamma
      the CELL and CELLSD cards of the variant
  VDIST, VANGLE, VTORSION ... value su_cctbx su_numpy cell_cctbx cell_numpy
      as above in the variant cell, the s.u. from the coordinates and the
      cell, then from the cell alone (as without the covariance file)

Cells whose symmetry ties their parameters, without a covariance file (the
cell's part alone): NaCl (Fm-3m, tests/fixtures/geometry/nacl), magnetite
(Fd-3m), rutile (P4_2/mnm), calcite (R-3c on hexagonal axes), corundum (R-3c
on rhombohedral axes) and coesite (C2/c), the CELLSD card of each model.  The
ties are the textbook ones of the crystal system that cctbx gives the group
of the LATT and SYMM cards (the setting from the directions of its rotation
axes): cubic a = b = c, tetragonal and hexagonal a = b (c the unique axis),
rhombohedral axes a = b = c and alpha = beta = gamma, the angles of the
lattice fixed at 90 (gamma 120 on hexagonal axes); monoclinic with its
unique axis.  A tied parameter takes the s.u. of the first of its group
(a, alpha), fully correlated with it; a fixed angle has none, whatever
CELLSD gives it.  The 6 x 6 covariance J diag(s^2) J^T of a, b, c, alpha,
beta, gamma (A, degrees), J the derivatives of the six by the free ones:

  TIES model a b c alpha beta gamma
      each parameter's tie: the name of the free parameter it follows (its
      own when it is free), or the angle at which the lattice fixes it
  CVOLUME model V su_cctbx su_numpy
      the volume and its s.u. (cctbx's d_volume_d_params with the covariance)
  CDIST model i j x y z value cell_cctbx cell_numpy
      i to the position x y z of atom j, every bond up to the model's limit
      (BOND_LIMITS; atom pairs i <= j)
  CANGLE model a xa ya za i b xb yb zb value cell_cctbx cell_numpy
      the angle a-i-b between two bonds of atom i (none within 0.001 degree of
      180, where cctbx's gradient is undefined)

cctbx: cctbx.geometry distance, angle and dihedral with the Cartesian
covariance of the sites (covariance.orthogonalize_covariance_matrix) and the
cell covariance (diagonal, A and degrees; the cell part of its angle variance,
which comes in radians, converted to degrees).  The dihedral of Debian's cctbx
has a wrong gradient for its third and fourth sites (d_angle_d_sites against
central differences of its own dihedral_model), so its torsion s.u. are
written for the record only and the tests compare torsions with numpy alone.
numpy: central differences of the value by every refined parameter (0 for
all but the coordinates of the atoms named) and by the six cell parameters,
then J C J^T with the whole covariance matrix of the file and the cell's
variances.
"""
import os
import struct
import sys

import numpy as np
from cctbx import adptbx, covariance, crystal, sgtbx, uctbx, xray
from cctbx import geometry as geometry_tbx
from libtbx.utils import format_float_with_standard_uncertainty
from cctbx.array_family import flex

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_gemmi_reference import FIX, operators, read_atoms, read_master  # noqa: E402

NAMES = ["a", "b", "c", "alpha", "beta", "gamma"]
# Bond limits of the cells with ties (A): the shortest bonds of each.
BOND_LIMITS = [("nacl", 2.9), ("magnetite", 2.2), ("rutile", 2.1), ("calcite", 2.4), ("corundum", 2.0),
               ("coesite", 1.7)]

import gemmi  # noqa: E402

RBOND = 1.7


def records(path):
    data = open(path, "rb").read()
    out, p = [], 0
    while p < len(data):
        n = struct.unpack_from("<i", data, p)[0]
        out.append(data[p + 4:p + 4 + n])
        p += 8 + n
    return out


def read_cov(path):
    r = records(path)
    nvar = struct.unpack_from("<i", r[0])[0]
    packed = np.frombuffer(r[1], dtype="<f4").astype(float)
    atom = np.frombuffer(r[2], dtype="<i4")
    code = np.frombuffer(r[3], dtype="<i4")
    c = np.zeros((nvar, nvar))
    k = 0
    for i in range(nvar):
        for j in range(i, nvar):
            c[i, j] = c[j, i] = packed[k]
            k += 1
    return c, atom, code


def read_u(path):
    """Uij of each atom from the line after its atom line."""
    lines = open(path).read().splitlines()
    atoms = read_atoms(path)
    labels = [a[0] for a in atoms]
    u = {}
    for k, line in enumerate(lines):
        w = line.split()
        if w and w[0] in labels and len(w) == 16:
            u[w[0]] = [float(x) for x in lines[k + 1].split()[:6]]
    return u


# The triclinic variant of the thpp cell and its s.u.
VARIANT_CELL = [6.9196, 14.5749, 9.7248, 87.5, 92.2, 91.3]
VARIANT_SD = [0.004, 0.006, 0.005, 0.04, 0.03, 0.05]


def bond_partners(x, ops, ortho, rbond):
    """Per atom i its bonds up to rbond: (j, operator, translation, position),
    a position reached by several operators once."""
    bonds = []
    for i in range(len(x)):
        found = []
        for j in range(len(x)):
            for s, op in enumerate(ops):
                if i == j and s == 0:
                    continue
                y = np.array(op.apply_to_xyz(list(x[j])))
                base = np.round(x[i] - y)
                for t in np.ndindex(5, 5, 5):
                    tt = base + np.array(t) - 2
                    pj = y + tt
                    dd = np.linalg.norm(ortho @ (pj - x[i]))
                    if 0.01 <= dd <= rbond and not any(k == j and np.allclose(pj, q, atol=1e-5)
                                                       for k, _, _, q in found):
                        found.append((j, s, tuple(int(v) for v in tt), pj))
        bonds.append(found)
    return bonds


def textbook_ties(ops, cell):
    """[(free index or None, fixed angle)] of the six parameters, from the
    crystal system cctbx gives the group and the directions of its axes."""
    sg = sgtbx.space_group()
    for op in ops:
        sg.expand_smx(sgtbx.rt_mx(op.triplet()))
    system = sg.crystal_system()
    axes = {}
    for smx in sg.smx():
        info = smx.r().info()
        if abs(info.type()) > 1:
            axes.setdefault(abs(info.type()), set()).add(tuple(info.ev()))
    free, a, al = [(k, None) for k in range(6)], (0, None), (3, None)
    ninety = (None, 90.0)
    if system == "Triclinic":
        return free
    if system == "Monoclinic":
        unique = next(iter(axes[2]))
        k = [abs(v) for v in unique].index(1)
        return [(0, None), (1, None), (2, None)] + [(3 + e, None) if e == k else ninety for e in range(3)]
    if system == "Orthorhombic":
        return free[:3] + [ninety] * 3
    if system == "Tetragonal":
        assert axes[4] == {(0, 0, 1)}, axes
        return [a, a, (2, None)] + [ninety] * 3
    if system in ("Trigonal", "Hexagonal"):
        if axes[3] == {(0, 0, 1)}:
            return [a, a, (2, None), ninety, ninety, (None, 120.0)]
        assert axes[3] == {(1, 1, 1)}, axes
        return [a, a, a, al, al, al]
    assert system == "Cubic", system
    return [a, a, a] + [ninety] * 3


def tied_covariance(ties, sd):
    free = sorted({f for f, _ in ties if f is not None})
    jac = np.zeros((6, len(free)))
    for p, (f, _) in enumerate(ties):
        if f is not None:
            jac[p, free.index(f)] = 1.0
    return jac @ np.diag([sd[f] ** 2 for f in free]) @ jac.T


def tied_cells():
    for name, rbond in BOND_LIMITS:
        d = os.path.join(FIX, name)
        cell, sd, latt, symm, _, _ = read_master(os.path.join(d, "vq.mas"))
        atoms = read_atoms(os.path.join(d, "vq.inp"))
        labels = [l for l, _ in atoms]
        x = [np.array(p) for _, p in atoms]
        ops = operators(latt, symm)
        ties = textbook_ties(ops, cell)
        cov = tied_covariance(ties, sd)
        print("TIES", name, *(NAMES[f] if f is not None else "%g" % v for f, v in ties))
        uc = uctbx.unit_cell(cell)
        gv = np.array(uc.d_volume_d_params())

        def volume(c):
            return uctbx.unit_cell(list(c)).volume()

        def jacobian(fn, c):
            g = []
            for k in range(6):
                h = 1e-6 * c[k] if k < 3 else 1e-5
                cp, cm = list(c), list(c)
                cp[k] += h
                cm[k] -= h
                g.append((fn(cp) - fn(cm)) / (2 * h))
            return np.array(g)

        gn = jacobian(volume, cell)
        print("CVOLUME", name, "%.8f" % uc.volume(), "%.8e" % np.sqrt(gv @ cov @ gv),
              "%.8e" % np.sqrt(gn @ cov @ gn))
        packed = flex.double([cov[i, j] for i in range(6) for j in range(i, 6)])

        def orth(c):
            return np.array(uctbx.unit_cell(list(c)).orthogonalization_matrix()).reshape(3, 3)

        def value(kind, pos, c):
            p = [orth(c) @ q for q in pos]
            if kind == "DIST":
                return float(np.linalg.norm(p[1] - p[0]))
            u, v = p[0] - p[1], p[2] - p[1]
            return float(np.degrees(np.arccos(np.clip(u @ v / np.linalg.norm(u) / np.linalg.norm(v), -1, 1))))

        bonds = bond_partners(x, ops, orth(cell), rbond)

        def rt(s, t):
            return sgtbx.rt_mx(ops[s].translated([24 * v for v in t]).triplet())

        def cart(pos):
            return [uc.orthogonalize(tuple(q)) for q in pos]

        def xyz(p):
            return " ".join("%.6f" % v for v in p)

        zero2, zero3 = flex.double(21, 0.0), flex.double(45, 0.0)
        for i in range(len(atoms)):
            for j, s, t, p in bonds[i]:
                if j < i:
                    continue
                pos = [x[i], p]
                var = geometry_tbx.distance(cart(pos)).variance(zero2, packed, uc, rt(s, t))
                g = jacobian(lambda c: value("DIST", pos, c), cell)
                print("CDIST", name, labels[i], labels[j], xyz(p), "%.8f" % value("DIST", pos, cell),
                      "%.8e" % np.sqrt(max(var, 0.0)), "%.8e" % np.sqrt(max(g @ cov @ g, 0.0)))
        for i in range(len(atoms)):
            b = bonds[i]
            for k in range(len(b)):
                for l in range(k + 1, len(b)):
                    pos = [b[k][3], x[i], b[l][3]]
                    v = value("ANGLE", pos, cell)
                    if v < 1e-4 or v > 180 - 1e-3:
                        continue
                    mx = (rt(b[k][1], b[k][2]), rt(0, (0, 0, 0)), rt(b[l][1], b[l][2]))
                    # cctbx's cell part of an angle variance comes in radians squared
                    var = geometry_tbx.angle(cart(pos)).variance(zero3, packed, uc, mx) * (180 / np.pi) ** 2
                    g = jacobian(lambda c: value("ANGLE", pos, c), cell)
                    print("CANGLE", name, labels[b[k][0]], xyz(b[k][3]), labels[i], labels[b[l][0]], xyz(b[l][3]),
                          "%.8f" % v, "%.8e" % np.sqrt(max(var, 0.0)), "%.8e" % np.sqrt(max(g @ cov @ g, 0.0)))


def main():
    d = os.path.join(FIX, "thpp")
    cell, sd, latt, symm, _, _ = read_master(os.path.join(d, "vq.mas"))
    atoms = read_atoms(os.path.join(d, "vq.res"))
    labels = [a[0] for a in atoms]
    x = np.array([a[1] for a in atoms])
    n = len(atoms)
    ops = operators(latt, symm)
    ops_p1 = operators(latt, [])
    cfull, catom, ccode = read_cov(os.path.join(d, "vq.cov"))
    nvar = len(catom)

    # Coordinates of the file: parameter index of (atom, coordinate).
    coord = {}
    for p in range(nvar):
        if 1 <= ccode[p] <= 3 and catom[p] >= 1:
            coord[(catom[p] - 1, ccode[p] - 1)] = p

    def rt_mx(op, t):
        return sgtbx.rt_mx(ops[op].translated([24 * v for v in t]).triplet())

    def position(xx, atom, op, t):
        return np.array(ops[op].apply_to_xyz(list(xx[atom]))) + np.array(t)

    def orth(c):
        return np.array(gemmi.UnitCell(*c).orthogonalization_matrix.tolist())

    def value(kind, xx, sites, c):
        mm = orth(c)
        p = [mm @ position(xx, *s) for s in sites]
        if kind == "DIST":
            return float(np.linalg.norm(p[1] - p[0]))
        if kind == "ANGLE":
            u, v = p[0] - p[1], p[2] - p[1]
            return float(np.degrees(np.arccos(u @ v / np.linalg.norm(u) / np.linalg.norm(v))))
        b1, b2, b3 = p[1] - p[0], p[2] - p[1], p[3] - p[2]
        n1, n2 = np.cross(b1, b2), np.cross(b2, b3)
        return float(np.degrees(np.arctan2(np.linalg.norm(b2) * b1 @ n2, n1 @ n2)))

    def central(kind, f_plus, f_minus, h):
        dv = f_plus - f_minus
        if kind == "TORSION" and abs(dv) > 180:
            dv -= np.sign(dv) * 360
        return dv / (2 * h)

    def su_numpy(kind, sites, c, csd, with_sites=True):
        jac = np.zeros(nvar)
        if with_sites:
            for (a, k), p in coord.items():
                if a not in [s[0] for s in sites]:
                    continue
                h = 1e-6
                xp, xm = x.copy(), x.copy()
                xp[a, k] += h
                xm[a, k] -= h
                jac[p] = central(kind, value(kind, xp, sites, c), value(kind, xm, sites, c), h)
        var = float(jac @ cfull @ jac)
        for k in range(6):
            h = 1e-6 * c[k] if k < 3 else 1e-5
            cp, cm = list(c), list(c)
            cp[k] += h
            cm[k] -= h
            var += (central(kind, value(kind, x, sites, cp), value(kind, x, sites, cm), h) * csd[k]) ** 2
        return float(np.sqrt(var))

    def geometry(c, csd, prefix, cell_only):
        uc = uctbx.unit_cell(c)
        # cctbx: every site refined, the covariance of the 3n coordinates.
        xs = xray.structure(crystal_symmetry=crystal.symmetry(unit_cell=uc, space_group_symbol="P1"),
                            scatterers=flex.xray_scatterer([xray.scatterer(label=l, site=tuple(s)) for l, s in atoms]))
        for sc in xs.scatterers():
            sc.flags.set_grad_site(True)
        pm = xs.parameter_map()
        csite = np.zeros((3 * n, 3 * n))
        for (a, k), p in coord.items():
            for (b, e), q in coord.items():
                csite[3 * a + k, 3 * b + e] = cfull[p, q]
        packed = flex.double([csite[i, j] for i in range(3 * n) for j in range(i, 3 * n)])
        cov_cart = covariance.orthogonalize_covariance_matrix(packed, uc, pm)
        cov_none = flex.double(len(cov_cart), 0.0)
        ccell = flex.double([csd[i] ** 2 if i == j else 0.0 for i in range(6) for j in range(i, 6)])
        m = orth(c)

        def variance(kind, sites, cov_sites, cov_cell):
            seqs = flex.size_t([s[0] for s in sites])
            cov = covariance.extract_covariance_matrix_for_sites(seqs, cov_sites, pm)
            mx = [rt_mx(s[1], s[2]) for s in sites]
            cart = [uc.orthogonalize(tuple(position(x, *s))) for s in sites]
            if kind == "DIST":
                return geometry_tbx.distance(cart).variance(cov, cov_cell, uc, mx[1].multiply(mx[0].inverse()))
            if kind == "ANGLE":
                return geometry_tbx.angle(cart).variance(cov, cov_cell, uc, tuple(mx))
            return geometry_tbx.dihedral(cart).variance(cov, cov_cell, uc, tuple(mx))

        def su_cctbx(kind, sites, cov_sites):
            var = variance(kind, sites, cov_sites, ccell)
            if kind == "ANGLE":
                # The cell part of the angle variance of Debian's cctbx comes in
                # radians squared (its site part in degrees squared; the angle
                # between a and b has the s.u. of gamma times pi/180 there):
                # taken apart and converted.
                cell = variance(kind, sites, cov_none, ccell)
                var = var - cell + cell * (180 / np.pi) ** 2
            return float(np.sqrt(max(var, 0.0)))

        bonds = bond_partners(x, ops, m, RBOND)

        def text(a, s, t):
            return f"{labels[a]} {s + 1} {t[0]} {t[1]} {t[2]}"

        def emit(kind, sites, names):
            v = value(kind, x, sites, c)
            row = [prefix + kind, names, "%.8f" % v, "%.8e" % su_cctbx(kind, sites, cov_cart),
                   "%.8e" % su_numpy(kind, sites, c, csd)]
            if cell_only:
                row += ["%.8e" % su_cctbx(kind, sites, cov_none), "%.8e" % su_numpy(kind, sites, c, csd, False)]
            print(*row)

        for i in range(n):
            for j, s, t, _ in bonds[i]:
                if j > i:
                    emit("DIST", [(i, 0, (0, 0, 0)), (j, s, t)], f"{labels[i]} {text(j, s, t)}")
        for i in range(n):
            b = bonds[i]
            for k in range(len(b)):
                for l in range(k + 1, len(b)):
                    sites = [(b[k][0], b[k][1], b[k][2]), (i, 0, (0, 0, 0)), (b[l][0], b[l][1], b[l][2])]
                    if value("ANGLE", x, sites, c) < 1e-4:
                        continue
                    emit("ANGLE", sites, f"{text(*sites[0])} {labels[i]} {text(*sites[2])}")
        for bb in range(n):
            for a, sa, ta, pa in bonds[bb]:
                for cc, sc, tc, pc in bonds[bb]:
                    if np.allclose(pa, pc):
                        continue
                    for dd in range(n):
                        if dd == bb or np.allclose(x[dd], pa):
                            continue
                        if not any(c2 == cc and np.allclose(q, pc, atol=1e-5) for c2, _, _, q in bonds[dd]):
                            continue
                        sites = [(a, sa, ta), (bb, 0, (0, 0, 0)), (cc, sc, tc), (dd, 0, (0, 0, 0))]
                        p = [m @ position(x, *s) for s in sites]
                        if (np.linalg.norm(np.cross(p[0] - p[1], p[2] - p[1])) < 1e-6 or
                                np.linalg.norm(np.cross(p[1] - p[2], p[3] - p[2])) < 1e-6):
                            continue
                        emit("TORSION", sites, f"{text(*sites[0])} {labels[bb]} {text(*sites[2])} {labels[dd]}")

    geometry(cell, sd, "", False)
    uc = uctbx.unit_cell(cell)

    # U_eq and its s.u. from the covariance of the Uij (CIF convention).
    us = read_u(os.path.join(d, "vq.res"))
    rec = uc.reciprocal_parameters()
    scale = np.array([rec[0] ** 2, rec[1] ** 2, rec[2] ** 2, rec[0] * rec[1], rec[0] * rec[2], rec[1] * rec[2]])
    for a, label in enumerate(labels):
        u = us[label]
        if u[1] <= 1e-6:
            continue
        u_star = adptbx.u_cif_as_u_star(uc, tuple(u))
        ueq = adptbx.u_star_as_u_iso(uc, u_star)
        grad = []
        for k in range(6):
            e = [0.0] * 6
            e[k] = 1.0
            grad.append(adptbx.u_star_as_u_iso(uc, tuple(e)))
        idx = {ccode[p] - 4: p for p in range(nvar) if catom[p] == a + 1 and 4 <= ccode[p] <= 9}
        cu = np.zeros((6, 6))
        for k, p in idx.items():
            for l, q in idx.items():
                cu[k, l] = cfull[p, q]
        g = np.array(grad) * scale
        print("UEQ", label, "%.10f" % ueq, "%.8e" % float(np.sqrt(g @ cu @ g)))

    print("VCELL", *VARIANT_CELL, *VARIANT_SD)
    ops[:] = ops_p1  # P-1: the operators of the LATT card alone
    geometry(VARIANT_CELL, VARIANT_SD, "V", True)

    tied_cells()

    for v, su in [(1.23456, 0.0012), (1.23456, 0.0031), (0.12345, 0.0123), (118.7512, 0.18), (118.7512, 0.2),
                  (-28.354, 0.35), (0.167026, 0.00018), (0.167026, 0.000195), (14.5749, 0.0002), (2.5, 0.019),
                  (2.5, 0.0195), (-0.0027, 0.00065), (980.7096, 0.0219), (3.0312, 1.2), (0.78734, 0.02491)]:
        print("FORMAT", repr(v), repr(su), format_float_with_standard_uncertainty(v, su))


if __name__ == "__main__":
    main()
