#!/usr/bin/python3
"""A disordered NH3 group on general positions of Pnma (nh3_disorder.ins, .hkl).

Methylammonium in a general position of Pnma (a 10, b 12, c 12 A): C1-N1
1.48 A, the methyl hydrogen atoms ordered (C-H 0.96 A), the NH3 group over
two orientations (parts 1 and 2 at 0.5 each, N-H 0.89 A, C-N-H 109.5
degrees) turned by 41.3 degrees about C-N, so that each hydrogen atom has a
partner of the other orientation 0.59 A away.  No atom comes within 1.6 A
of an image of another.  |F|^2 of the model to d = 1.2 A by cctbx
(Debian's python3-cctbx), sigma 2 % of |F|^2 plus 0.5, for a set-up.

Run once with /usr/bin/python3; writes the two files into
tests/fixtures/nefa/.
"""

import math
import os

import numpy as np
from cctbx import crystal, miller, xray

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "fixtures", "nefa"))
CELL = (10.0, 12.0, 12.0, 90.0, 90.0, 90.0)


def main():
    m = np.diag(CELL[:3])
    c1 = m @ np.array([0.30, 0.02, 0.10])
    u = np.array([0.6, 0.0, 0.8])
    v = np.cross(u, [0.0, 1.0, 0.0])
    v /= np.linalg.norm(v)
    w = np.cross(u, v)
    n1 = c1 + 1.48 * u

    def cone(origin, sign, d, turns):
        t = math.radians(180.0 - 109.5)
        return [origin + d * (sign * math.cos(t) * u + math.sin(t) * (math.cos(math.radians(p)) * v +
                                                                    math.sin(math.radians(p)) * w))
                for p in turns]

    sites = [("C1", "C", c1, 0, 1.0, 0.03), ("N1", "N", n1, 0, 1.0, 0.03)]
    sites += [("H%dC" % (k + 1), "H", h, 0, 1.0, 0.05) for k, h in enumerate(cone(c1, -1, 0.96, (60, 180, 300)))]
    sites += [("H%dA" % (k + 1), "H", h, 1, 0.5, 0.05) for k, h in enumerate(cone(n1, 1, 0.89, (0, 120, 240)))]
    sites += [("H%dB" % (k + 1), "H", h, 2, 0.5, 0.05)
              for k, h in enumerate(cone(n1, 1, 0.89, (41.3, 161.3, 281.3)))]
    cs = crystal.symmetry(unit_cell=CELL, space_group_symbol="Pnma")
    xs = xray.structure(crystal_symmetry=cs)
    rows = []
    for name, el, x, part, occ, uiso in sites:
        f = tuple(np.linalg.solve(m, x))
        xs.add_scatterer(xray.scatterer(label=name, site=f, u=uiso, occupancy=occ, scattering_type=el))
        rows.append((name, el, f, part, occ, uiso))
    # Each hydrogen atom of the NH3 group 0.59 A from its partner; no atom
    # near an image of any atom but itself.
    uc = cs.unit_cell()
    d = uc.distance(rows[5][2], rows[8][2])
    assert abs(d - 0.59) < 0.005, d
    table = xs.pair_asu_table(distance_cutoff=1.6).extract_pair_sym_table()
    for i, row in enumerate(table):
        for j, sym_ops in row.items():
            for op in sym_ops:
                assert op.is_unit_mx(), (rows[i][0], rows[j][0], op)

    sfac = ["C", "N", "H"]
    with open(os.path.join(OUT, "nh3_disorder.ins"), "w") as f:
        f.write("TITL nh3_disorder: methylammonium in Pnma, NH3 over two orientations\n")
        f.write("CELL 0.71073 %.3f %.3f %.3f %.0f %.0f %.0f\n" % CELL)
        f.write("ZERR 4 0.001 0.001 0.001 0 0 0\n")
        f.write("LATT 1\nSYMM 0.5-X,-Y,0.5+Z\nSYMM -X,0.5+Y,-Z\nSYMM 0.5+X,0.5-Y,0.5-Z\n")
        f.write("SFAC %s\nUNIT 4 4 24\n" % " ".join(sfac))
        part = 0
        for name, el, x, p, occ, uiso in rows:
            if p != part:
                f.write("PART %d\n" % p)
                part = p
            f.write("%-5s %d %9.5f %9.5f %9.5f %9.5f %8.5f\n" % (name, sfac.index(el) + 1, x[0], x[1], x[2],
                                                                   10.0 + occ, uiso))
        f.write("PART 0\nHKLF 4\nEND\n")
    i_calc = xs.structure_factors(d_min=1.2, algorithm="direct").f_calc().as_intensity_array()
    scale = 1000.0 / max(i_calc.data())
    with open(os.path.join(OUT, "nh3_disorder.hkl"), "w") as f:
        for h, val in zip(i_calc.indices(), i_calc.data()):
            val *= scale
            f.write("%4d%4d%4d%8.2f%8.2f\n" % (h[0], h[1], h[2], val, 0.02 * val + 0.5))
        f.write("%4d%4d%4d%8.2f%8.2f\n" % (0, 0, 0, 0.0, 0.0))


if __name__ == "__main__":
    main()
