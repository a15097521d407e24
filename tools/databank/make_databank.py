#!/usr/bin/python3
"""Writes the scattering-factor databank data/vq.bnk_RHF_CR.

Inputs (all committed or from Debian packages):
  data/sources/sto/<sym>.slater   Roothaan-Hartree-Fock wavefunctions in normalised
                                  Slater-type orbitals (Koga et al. 1999, 2000)
  python3-cctbx                   f', f'' (Sasaki 1989), neutron lengths (Neutron News
                                  1992; the isotopes cctbx leaves out in sears1992.py),
                                  covalent radii (Cordero et al. 2008), masses
  python3-xraylib                 f', f'' where the Sasaki table has no entry
  python3-gemmi                   van der Waals radii
Outputs:
  data/vq.bnk_RHF_CR              the databank
  tools/databank/databank_report.txt   per-element fit errors and truncation costs

Run with Debian's interpreter (/usr/bin/python3), which sees numpy, scipy, cctbx and
xraylib:   /usr/bin/python3 tools/databank/make_databank.py
The output is deterministic; re-running it on unchanged inputs gives the same files.
"""

import math
import os
import sys

import numpy as np
from scipy.optimize import least_squares

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
STO_DIR = os.path.join(ROOT, "data", "sources", "sto")
BANK = os.path.join(ROOT, "data", "vq.bnk_RHF_CR")
REPORT = os.path.join(ROOT, "tools", "databank", "databank_report.txt")

ZMAX = 96                 # H to Cm: every element with a bonding radius in the tables
NFUNC = 11                # Slater functions per orbital the CR bank allows
BOHR = 0.529177249        # Angstrom; the value the programs use to convert exponents
LAMBDA_MO = 0.71073       # Mo K-alpha (weighted mean of K-alpha1 and K-alpha2), Angstrom
LAMBDA_CU = 1.54184       # Cu K-alpha, Angstrom
HC_KEV_A = 12.39842       # h c in keV Angstrom
S_FIT = np.linspace(0.0, 2.0, 401)      # sin(theta)/lambda grid of the fits, 1/Angstrom
LINE_MAX = 120            # characters of a databank line that the readers look at

# Orbital order of the bank's orbital line and SZ line.
ORBITALS = ["1S", "2S", "3S", "4S", "2P", "3P", "4P", "3D", "4D", "4F",
            "5S", "5P", "6S", "6P", "5D", "7S", "6D", "5F"]
LVALUE = {"S": 0, "P": 1, "D": 2, "F": 3}


# ----------------------------------------------------------------------------- input

class Orbital:
    def __init__(self, label, occ, block):
        self.label = label.upper()          # e.g. "2P"
        self.n = int(label[0])
        self.l = LVALUE[self.label[1]]
        self.occ = occ
        self.block = block                  # index of its symmetry block
        self.coef = None                    # coefficients of the block's basis


class Atom:
    def __init__(self):
        self.symbol = ""
        self.z = 0
        self.blocks = []                    # list of (l, n array, zeta array)
        self.orbitals = []


def read_slater(path):
    atom = Atom()
    with open(path) as fh:
        lines = [ln.split() for ln in fh if ln.strip() and not ln.startswith("#")]
    i = 0
    while i < len(lines):
        w = lines[i]
        if w[0] == "element":
            atom.symbol = w[1]
        elif w[0] == "Z":
            atom.z = int(w[1])
        elif w[0] == "block":
            l = LVALUE[w[1].upper()]
            nbas, norb = int(w[2]), int(w[3])
            orbs = []
            for k in range(norb):
                o = lines[i + 1 + k]
                assert o[0] == "orbital", path
                orbs.append(Orbital(o[1], int(o[2]), len(atom.blocks)))
            rows = lines[i + 1 + norb:i + 1 + norb + nbas]
            n = np.array([int(r[0]) for r in rows])
            zeta = np.array([float(r[1]) for r in rows])
            for k, orb in enumerate(orbs):
                orb.coef = np.array([float(r[2 + k]) for r in rows])
                # digits as published, so that untouched orbitals are written unchanged
                orb.coef_text = [r[2 + k] for r in rows]
                assert orb.l == l, path
            zeta_text = [r[1] for r in rows]
            atom.blocks.append((l, n, zeta, zeta_text))
            atom.orbitals.extend(orbs)
            i += norb + nbas
        i += 1
    assert sum(o.occ for o in atom.orbitals) == atom.z, path
    return atom


# ----------------------------------------------------------------------------- STO algebra

def sto_norm(n, zeta):
    """Normalisation of r^(n-1) exp(-zeta r): (2 zeta)^(n+1/2) / sqrt((2n)!)."""
    n = np.asarray(n, dtype=float)
    return (2.0 * zeta) ** (n + 0.5) / np.sqrt(np.array([math.factorial(int(2 * k)) for k in n]))


def overlap(n, zeta):
    """Radial overlap of normalised STOs: N_i N_j (n_i+n_j)! / (z_i+z_j)^(n_i+n_j+1)."""
    N = sto_norm(n, zeta)
    m = n[:, None] + n[None, :]
    a = zeta[:, None] + zeta[None, :]
    fact = np.vectorize(math.factorial)(m).astype(float)
    return N[:, None] * N[None, :] * fact / a ** (m + 1)


def r_moment(n, zeta):
    """<r> matrix: N_i N_j (n_i+n_j+1)! / (z_i+z_j)^(n_i+n_j+2)."""
    N = sto_norm(n, zeta)
    m = n[:, None] + n[None, :]
    a = zeta[:, None] + zeta[None, :]
    fact = np.vectorize(math.factorial)(m + 1).astype(float)
    return N[:, None] * N[None, :] * fact / a ** (m + 2)


def j0_matrix(n, zeta, s):
    """Spherical (j0) Fourier transform of every product of two normalised STOs of a block.

    With m = n_i + n_j, a = z_i + z_j and K = 4 pi s a0 (1/bohr):
      int r^2 R_i R_j j0(K r) dr = N_i N_j (m-1)! sin(m t) / (K rho^m),
    rho = sqrt(a^2 + K^2), t = atan(K / a); the limit K -> 0 is N_i N_j m! / a^(m+1).
    Returns an array (len(s), nb, nb).
    """
    N = sto_norm(n, zeta)
    m = (n[:, None] + n[None, :]).astype(float)
    a = zeta[:, None] + zeta[None, :]
    fm1 = np.vectorize(math.factorial)((m - 1).astype(int)).astype(float)
    K = 4.0 * math.pi * np.asarray(s) * BOHR
    out = np.empty((len(K),) + a.shape)
    for k, kk in enumerate(K):
        if kk == 0.0:
            out[k] = fm1 * m / a ** (m + 1)
        else:
            rho = np.sqrt(a * a + kk * kk)
            t = np.arctan2(kk, a)
            out[k] = fm1 * np.sin(m * t) / (kk * rho ** m)
    return out * (N[:, None] * N[None, :])


def block_f(T, coefs, occs):
    """Scattering of a block's orbitals: sum occ c^T T(s) c."""
    f = np.zeros(T.shape[0])
    for c, w in zip(coefs, occs):
        f += w * np.einsum("i,sij,j->s", c, T, c)
    return f


# ----------------------------------------------------------------------------- truncation

def project(S, keep, c):
    """Best approximation of orbital c (full basis) in the basis subset keep, normalised."""
    sk = S[np.ix_(keep, keep)]
    ck = np.linalg.solve(sk, S[keep, :] @ c)
    return ck / math.sqrt(ck @ sk @ ck)


def truncate_orbital(n, zeta, c, occ, S, T):
    """Chooses at most NFUNC of the block's basis functions for one orbital.

    Functions are removed one at a time: each time the one whose removal changes the
    orbital's contribution occ * <j0> to the scattering factor least over the fit
    range, the orbital re-expanded as its best (least-squares) approximation in the
    remaining functions and renormalised to one electron.
    Returns (kept indices in source order, new coefficients).
    """
    keep = list(range(len(n)))
    if len(keep) <= NFUNC:
        return keep, c
    f_full = occ * np.einsum("i,sij,j->s", c, T, c)
    while len(keep) > NFUNC:
        best = None
        for drop in keep:
            trial = [i for i in keep if i != drop]
            ct = project(S, trial, c)
            Tt = T[:, trial][:, :, trial]
            err = np.max(np.abs(occ * np.einsum("i,sij,j->s", ct, Tt, ct) - f_full))
            if best is None or err < best[0]:
                best = (err, trial)
        keep = best[1]
    return keep, project(S, keep, c)


# ----------------------------------------------------------------------------- bank items

def atom_f(blocks, s):
    """Total spherical scattering factor from blocks [(n, zeta, [coef], [occ])]."""
    f = np.zeros(len(s))
    for n, zeta, coefs, occs in blocks:
        f += block_f(j0_matrix(n, zeta, s), coefs, occs)
    return f


def fit_sph(s, f):
    """Least-squares fit f(s) ~ c + sum_k a_k exp(-b_k s^2), six Gaussians.

    The a_k and c enter linearly and are solved for at each step (with a slight ridge
    term on the a_k, which keeps pairs of nearly equal b_k from cancelling with huge
    amplitudes); the search runs over log b_k from 30 fixed pseudo-random starts.
    Each candidate is judged after rounding to the digits the bank line holds, and the
    one with the smallest largest error is kept.
    Returns the coefficients (a1, b1, ..., a6, b6, c) as written and that error.
    """
    s2 = s * s
    ridge = 1e-5 * np.sqrt(len(s))

    def design(b):
        return np.column_stack([np.exp(-np.outer(s2, b)), np.ones_like(s)])

    def solve(b, lam):
        a = design(b)
        if lam > 0.0:
            a = np.vstack([a, np.column_stack([lam * np.eye(6), np.zeros(6)])])
            rhs = np.concatenate([f, np.zeros(6)])
        else:
            rhs = f
        x, *_ = np.linalg.lstsq(a, rhs, rcond=None)
        return x

    def resid(logb):
        b = np.exp(logb)
        x = solve(b, ridge)
        return np.concatenate([design(b) @ x - f, ridge * x[:6]])

    rng = np.random.default_rng(20261216)
    best = None
    for _ in range(30):
        x0 = np.sort(rng.uniform(-3.0, 5.5, 6))
        r = least_squares(resid, x0, method="trf", bounds=(-6.0, 7.0),
                          xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=5000)
        b = np.sort(np.exp(r.x))[::-1]
        # round b, refit the linear terms with the rounded b, round those
        try:
            b = np.array([float(fmt_width(v, 8)) for v in b])
            x = np.array([float(fmt_width(v, 8)) for v in solve(b, ridge)])
        except ValueError:      # amplitudes too large for the line: not a usable fit
            continue
        err = np.max(np.abs(design(b) @ x - f))
        if best is None or err < best[0]:
            best = (err, b, x)
    err, b, x = best
    coef = []
    for k in range(6):
        coef += [x[k], b[k]]
    coef.append(x[6])
    return coef, err


def fmt_width(x, width):
    """The number with as many decimals as fit in width characters."""
    for d in range(6, -1, -1):
        t = f"{x:.{d}f}"
        if len(t) <= width:
            return t
    raise ValueError(f"{x} does not fit in {width} characters")


# Groups whose (n-1)d shell counts as valence, and the f-block rows.
D_BLOCK = set(range(21, 31)) | set(range(39, 49)) | {57} | set(range(71, 81)) | {89} | {103}
F_BLOCK = set(range(58, 71)) | set(range(90, 103))


def period_of(z):
    for p, last in enumerate([2, 10, 18, 36, 54, 86, 118], start=1):
        if z <= last:
            return p
    raise ValueError(z)


def is_valence(z, orb):
    """Valence orbitals: ns and np of the element's period; (n-1)d in groups 3-12
    (and Lr); (n-2)f and (n-1)d of the lanthanides Ce-Yb and actinides Th-No."""
    p = period_of(z)
    if orb.l <= 1 and orb.n == p:
        return True
    if orb.l == 2 and orb.n == p - 1 and (z in D_BLOCK or z in F_BLOCK):
        return True
    if orb.l == 3 and orb.n == p - 2 and z in F_BLOCK:
        return True
    return False


def anomalous(sym, z):
    """f', f'' at Mo and Cu K-alpha: Sasaki (1989) through cctbx; xraylib (Kissel) where
    cctbx has no table of its own for the element (it falls back to a lighter symbol)."""
    from cctbx.eltbx import sasaki
    import xraylib
    out = []
    try:
        tab = sasaki.table(sym)
        if tab.label() != sym:
            tab = None
    except Exception:
        tab = None
    for lam in (LAMBDA_MO, LAMBDA_CU):
        if tab is not None:
            v = tab.at_angstrom(lam)
            out += [v.fp(), v.fdp()]
            src = "Sasaki"
        else:
            e = HC_KEV_A / lam
            out += [xraylib.Fi(z, e), -xraylib.Fii(z, e)]
            src = "xraylib"
    return out, src


def neutron_length(sym):
    """Bound coherent scattering length in fm (Sears, Neutron News 3, 29 (1992)), or None."""
    from sears1992 import neutron_row
    row = neutron_row(sym)
    return None if row is None else row[0]


def vdw_radius(sym):
    """Van der Waals radius in Angstrom from gemmi's element table (Bondi 1964 where
    Bondi gives one); 0 where the table has none."""
    import gemmi
    r = gemmi.Element(sym).vdw_r
    return float(r) if r and r > 0 else 0.0


def covalent_radius(sym):
    from cctbx.eltbx import covalent_radii
    tab = covalent_radii.table(sym)
    if tab.label() != sym:
        raise ValueError(f"no covalent radius for {sym}")
    return tab.radius()


def atomic_mass(sym):
    from cctbx.eltbx import tiny_pse
    return tiny_pse.table(sym).weight()


# ----------------------------------------------------------------------------- one entry

def make_entry(atom):
    sym = atom.symbol.capitalize()
    z = atom.z
    # Published wavefunction and the bank's (truncated) one, block by block.
    full, bank = [], []
    orb_out = {}
    truncated = []
    for bi, (l, n, zeta, zeta_text) in enumerate(atom.blocks):
        orbs = [o for o in atom.orbitals if o.block == bi]
        T = j0_matrix(n, zeta, S_FIT)
        S = overlap(n, zeta)
        rmat = r_moment(n, zeta)
        full.append((n, zeta, [o.coef for o in orbs], [o.occ for o in orbs]))
        if len(n) > NFUNC:
            truncated.append(f"{'spdf'[l]} {len(n)}->{NFUNC}")
        for o in orbs:
            keep, c = truncate_orbital(n, zeta, o.coef, o.occ, S, T)
            if len(keep) < len(n):
                text = [f"{c[j]:.7f}" for j in range(len(keep))]
            else:
                text = list(o.coef_text)
            cw = np.zeros(len(n))          # coefficients as written, on the full basis
            cw[keep] = [float(t) for t in text]
            bank.append((n, zeta, [cw], [o.occ]))
            orb_out[o.label] = dict(
                occ=-o.occ if is_valence(z, o) else o.occ,
                triples=[(text[j], zeta_text[k], int(n[k])) for j, k in enumerate(keep)],
                sz=(2 * o.n + 1) / (2.0 * (cw @ rmat @ cw)))
    order_for_sharing(orb_out)
    f_full = atom_f(full, S_FIT)
    f_bank = atom_f(bank, S_FIT)
    trunc_cost = float(np.max(np.abs(f_bank - f_full)))
    sph, fit_err = fit_sph(S_FIT, f_bank)

    disp, disp_src = anomalous(sym, z)
    b = neutron_length(sym)
    rcov = covalent_radius(sym)
    rvdw = vdw_radius(sym)
    mass = atomic_mass(sym)

    lines = []
    # rounded first, so that tiny negative values are not written as -0.0000
    disp = [round(v, 4) + 0.0 for v in disp]
    head = (f"{sym:<4}:{z:4d} {mass:9.4f} {disp[0]:8.4f} {disp[1]:8.4f} {disp[2]:8.4f} "
            f"{disp[3]:8.4f} {0.0 if b is None else b:8.4f}   0 {int(round(rcov * 100)):4d} {int(round(rvdw * 100)):3d}")
    lines.append(head)
    lines.append("SPH " + " ".join(fmt_width(v, 8) for v in sph))

    present = [k for k in ORBITALS if k in orb_out]
    nsz = 18 if any(ORBITALS.index(k) >= 12 for k in present) else 12
    sz = [f"{orb_out[k]['sz']:.4f}" if k in orb_out else "0.0" for k in ORBITALS[:nsz]]
    if nsz == 12:
        lines.append("SZ " + " ".join(sz))
    else:
        lines.append("SZ " + " ".join(sz[:12]) + " =")
        lines.append("   " + " ".join(sz[12:]))

    items = [f"{k} {orb_out[k]['occ']} {len(orb_out[k]['triples'])}" for k in present]
    text = " ".join(items)
    if len(text) <= LINE_MAX:
        lines.append(text)
    else:
        cut = 0
        while len(" ".join(items[:cut + 1])) + 2 <= LINE_MAX:
            cut += 1
        lines.append(" ".join(items[:cut]) + " =")
        lines.append(" ".join(items[cut:]))

    for k in present:
        trip = [f" {c:>11} {e:>11} {nq}" for c, e, nq in orb_out[k]["triples"]]
        for i in range(0, len(trip), 4):
            lines.append("".join(trip[i:i + 4]))

    for ln in lines:
        if len(ln) > LINE_MAX:
            raise ValueError(f"{sym}: line longer than {LINE_MAX} characters: {ln}")
    info = dict(sym=sym, z=z, fit_err=fit_err, trunc=trunc_cost, truncated=truncated,
                f0=f_bank[0], disp_src=disp_src, neutron=b is not None)
    return lines, info


def order_for_sharing(orb_out):
    """The density programs let an orbital use the basis of the orbital before it in
    bank order when their first exponents agree within 1e-4. Orbitals that keep the
    same functions list them in the same order and so share them; an orbital whose
    functions differ from its predecessor's is made to start with an exponent that
    its predecessor's list does not start with."""
    prev_first = None
    prev_list = None
    for k in ORBITALS:
        cur = orb_out.get(k)
        if cur is None:
            prev_first, prev_list = 0.0, None
            continue
        trip = cur["triples"]
        basis = [(t[1], t[2]) for t in trip]
        if prev_first is not None and abs(float(trip[0][1]) - prev_first) < 1e-4 \
                and basis != prev_list:
            j = next(i for i, t in enumerate(trip) if abs(float(t[1]) - prev_first) >= 1e-4)
            trip.insert(0, trip.pop(j))
            basis = [(t[1], t[2]) for t in trip]
        prev_first, prev_list = float(trip[0][1]), basis


# ----------------------------------------------------------------------------- main

HEADER = """\
! vq.bnk_RHF_CR: spherical-atom scattering data and Roothaan-Hartree-Fock orbitals, H to Cm
! Written by tools/databank/make_databank.py; do not edit by hand (see data/README.md).
! Wavefunctions: T. Koga, K. Kanayama, S. Watanabe, A. J. Thakkar, Int. J. Quantum Chem.
!   71, 491 (1999) (He-Xe); T. Koga, K. Kanayama, T. Watanabe, T. Imai, A. J. Thakkar,
!   Theor. Chem. Acc. 104, 411 (2000) (Cs-Cm); H exact. Source files: data/sources/sto.
!   Coefficients of normalised Slater functions, exponents in 1/bohr. Orbitals with more
!   than 11 functions are reduced to 11 (best approximation in the kept functions,
!   renormalised); see data/README.md for what that changes.
! SPH: f(s) = c + sum a_k exp(-b_k s^2), s = sin(theta)/lambda in 1/A, order a1 b1 .. a6 b6 c,
!   least-squares fit for 0 <= s <= 2 to the scattering factor of the orbitals below.
! SZ: single-zeta exponent per orbital, zeta = (2n+1)/(2<r>), <r> of the orbital, 1/bohr.
! Orbital line: label, occupation (negative = valence), number of functions; then
!   (coefficient, exponent, n) triples.
! Element line: Z, atomic mass, f' f'' Mo Ka (0.71073 A), f' f'' Cu Ka (1.54184 A),
!   bound coherent neutron scattering length (fm), 0, bonding radius (0.01 A),
!   van der Waals radius (0.01 A).
!   f', f'': S. Sasaki, KEK Report 88-14 (1989), via cctbx; xraylib where Sasaki has none.
!   Neutron lengths: V. F. Sears, Neutron News 3, 29 (1992), via cctbx; 226Ra 231Pa 237Np 242Pu 243Am 244Cm; 0 = none.
!   Bonding radii: B. Cordero et al., Dalton Trans. 2832 (2008), via cctbx.
!   Van der Waals radii: gemmi's element table (A. Bondi, J. Phys. Chem. 68, 441 (1964)
!   for the main-group elements Bondi lists).
"""


def entry_of_file(path):
    return make_entry(read_slater(path))


def main():
    symbols = []
    from cctbx.eltbx import tiny_pse
    for z in range(1, ZMAX + 1):
        symbols.append(tiny_pse.table(z).symbol())
    out_lines = HEADER.splitlines()
    infos = []
    from multiprocessing import Pool
    paths = [os.path.join(STO_DIR, sym.lower() + ".slater") for sym in symbols]
    with Pool(4) as pool:
        results = pool.map(entry_of_file, paths, chunksize=1)
    for lines, info in results:
        out_lines += lines
        infos.append(info)
        print(f"{info['sym']:3s} fit {info['fit_err']:.5f} trunc {info['trunc']:.6f} "
              f"{' '.join(info['truncated'])}", file=sys.stderr)
    tmp = BANK + ".tmp"
    with open(tmp, "w") as fh:
        fh.write("\n".join(out_lines) + "\n")
    os.replace(tmp, BANK)
    with open(REPORT, "w") as fh:
        fh.write("# Per element: largest |SPH fit - orbital f(s)| for 0 <= s <= 2 (electrons),\n"
                 "# largest |f(s) after - before truncation to 11 functions| for 0 <= s <= 2,\n"
                 "# blocks truncated (functions before->after), source of f' and f''.\n")
        fh.write(f"{'el':3s} {'Z':>3s} {'fit_err':>9s} {'trunc':>10s}  disp     truncated\n")
        for i in infos:
            fh.write(f"{i['sym']:3s} {i['z']:3d} {i['fit_err']:9.5f} {i['trunc']:10.6f}  "
                     f"{i['disp_src']:8s} {' '.join(i['truncated'])}\n")


if __name__ == "__main__":
    main()
