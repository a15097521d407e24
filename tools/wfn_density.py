#!/usr/bin/env python3
"""The electron density and its Laplacian of an AIMPAC .wfn wavefunction at
points, evaluated analytically, independently of the suite's own readers.

    python3 tools/wfn_density.py FILE.wfn [x y z ...]

The points (Cartesian, Angstrom, in the frame of the file's nuclei) come from
the arguments, three numbers each, or else from standard input, one point per
line. Each output line: x y z, rho in e/A^3, the Laplacian in e/A^5.
--electrons prints the number of electrons from the overlap integrals
instead (a check of the primitives' normalisation and of the coefficients).

The .wfn file holds Cartesian Gaussian primitives x^a y^b z^c exp(-alpha r^2)
(type codes 1 to 20: s; x, y, z; xx, yy, zz, xy, xz, yz; xxx, yyy, zzz, xxy,
xxz, yyz, xyy, xzz, yzz, xyz: the order of the AIMPAC format), their centres and exponents, and per orbital
its occupation and its coefficients of the unnormalised primitives:
rho = sum_k n_k psi_k^2 and the Laplacian of rho = sum_k n_k
(2 psi_k lap(psi_k) + 2 |grad psi_k|^2). Standard library only.
"""
import math
import sys

BOHR = 0.529177210903  # Angstrom (CODATA 2018)

POWERS = [None,
          (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1),
          (2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1),
          (3, 0, 0), (0, 3, 0), (0, 0, 3), (2, 1, 0), (2, 0, 1), (0, 2, 1),
          (1, 2, 0), (1, 0, 2), (0, 1, 2), (1, 1, 1)]


def fixed_fields(line, start, width):
    """The numbers of a fixed-column record (fields may touch)."""
    text = line[start:].rstrip('\n')
    return [text[i:i + width] for i in range(0, len(text), width) if text[i:i + width].strip()]


def read_wfn(name):
    with open(name) as f:
        lines = f.readlines()
    head = lines[1].split()
    nmo, nprim, nnuc = int(head[1]), int(head[4]), int(head[6])
    nuclei = []
    for line in lines[2:2 + nnuc]:
        # "  C    1    (CENTRE  1)   x y z  CHARGE =  6.0"
        tail = line[line.index(')') + 1:]
        x, y, z = (float(v) for v in tail.split()[:3])
        nuclei.append((line.split()[0], x, y, z, float(tail.split('=')[1])))
    centre, kind, expo = [], [], []
    mos = []
    i = 2 + nnuc
    while i < len(lines):
        line = lines[i]
        if line.startswith('CENTRE ASSIGNMENTS'):
            centre += [int(v) for v in line[20:].split()]
        elif line.startswith('TYPE ASSIGNMENTS'):
            kind += [int(v) for v in line[20:].split()]
        elif line.startswith('EXPONENTS'):
            expo += [float(v.replace('D', 'E')) for v in line[10:].split()]
        elif line.startswith('MO'):
            occ = float(line.split('OCC NO =')[1].split()[0])
            coef = []
            i += 1
            while len(coef) < nprim:
                coef += [float(v.replace('D', 'E')) for v in fixed_fields(lines[i], 0, 16)]
                i += 1
            mos.append((occ, coef))
            continue
        elif line.startswith('END DATA'):
            break
        i += 1
    if len(centre) != nprim or len(kind) != nprim or len(expo) != nprim or len(mos) != nmo:
        raise SystemExit(f'{name}: {len(centre)} centres, {len(kind)} types, {len(expo)} exponents, '
                         f'{len(mos)} orbitals for {nprim} primitives and {nmo} orbitals')
    prims = [(centre[p] - 1, POWERS[kind[p]], expo[p]) for p in range(nprim)]
    return nuclei, prims, mos


def factor(a, alpha, t):
    """x^a exp(-alpha x^2) at t with its first and second derivatives."""
    e = math.exp(-alpha * t * t)
    v = t ** a
    d1 = (a * t ** (a - 1) if a > 0 else 0.0) - 2.0 * alpha * t ** (a + 1)
    d2 = ((a * (a - 1) * t ** (a - 2)) if a > 1 else 0.0) - 2.0 * alpha * (2 * a + 1) * t ** a \
        + 4.0 * alpha * alpha * t ** (a + 2)
    return v * e, d1 * e, d2 * e


def density(nuclei, prims, mos, point):
    """rho and its Laplacian (atomic units) at a point in bohr."""
    vals = []
    for c, (a, b, cc), alpha in prims:
        fx = factor(a, alpha, point[0] - nuclei[c][1])
        fy = factor(b, alpha, point[1] - nuclei[c][2])
        fz = factor(cc, alpha, point[2] - nuclei[c][3])
        v = fx[0] * fy[0] * fz[0]
        g = (fx[1] * fy[0] * fz[0], fx[0] * fy[1] * fz[0], fx[0] * fy[0] * fz[1])
        lap = fx[2] * fy[0] * fz[0] + fx[0] * fy[2] * fz[0] + fx[0] * fy[0] * fz[2]
        vals.append((v, g, lap))
    rho = lap_rho = 0.0
    for occ, coef in mos:
        psi = lap_psi = gx = gy = gz = 0.0
        for cp, (v, g, lap) in zip(coef, vals):
            psi += cp * v
            gx += cp * g[0]
            gy += cp * g[1]
            gz += cp * g[2]
            lap_psi += cp * lap
        rho += occ * psi * psi
        lap_rho += occ * 2.0 * (psi * lap_psi + gx * gx + gy * gy + gz * gz)
    return rho, lap_rho


def overlap_1d(a, b, pa, pb, gamma):
    """Integral of (x - A)^a (x - B)^b exp(-gamma (x - P)^2) over x, with
    pa = P - A, pb = P - B (binomial expansion about P)."""
    total = 0.0
    for i in range(a + 1):
        for j in range(b + 1):
            n = i + j
            if n % 2:
                continue
            moment = math.sqrt(math.pi / gamma) * math.prod(range(n - 1, 0, -2)) / (2.0 * gamma) ** (n // 2)
            total += math.comb(a, i) * math.comb(b, j) * pa ** (a - i) * pb ** (b - j) * moment
    return total


def electrons(nuclei, prims, mos):
    n = 0.0
    dens = [sum(occ * coef[p] * coef[q] for occ, coef in mos) for p in range(len(prims)) for q in range(len(prims))]
    np_ = len(prims)
    for p, (cp, powp, ap) in enumerate(prims):
        A = nuclei[cp][1:4]
        for q, (cq, powq, aq) in enumerate(prims):
            B = nuclei[cq][1:4]
            g = ap + aq
            ab2 = sum((A[k] - B[k]) ** 2 for k in range(3))
            s = math.exp(-ap * aq / g * ab2)
            for k in range(3):
                P = (ap * A[k] + aq * B[k]) / g
                s *= overlap_1d(powp[k], powq[k], P - A[k], P - B[k], g)
            n += dens[p * np_ + q] * s
    return n


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    nuclei, prims, mos = read_wfn(argv[1])
    if argv[2:] == ['--electrons']:
        print(f'{electrons(nuclei, prims, mos):.6f}')
        return
    numbers = [float(v) for v in argv[2:]] if len(argv) > 2 else [float(v) for v in sys.stdin.read().split()]
    if len(numbers) % 3:
        raise SystemExit('the points need three coordinates each')
    for k in range(0, len(numbers), 3):
        x, y, z = numbers[k:k + 3]
        rho, lap = density(nuclei, prims, mos, (x / BOHR, y / BOHR, z / BOHR))
        print(f'{x:10.6f} {y:10.6f} {z:10.6f} {rho / BOHR ** 3:12.6f} {lap / BOHR ** 5:12.5f}')


if __name__ == '__main__':
    main(sys.argv)
