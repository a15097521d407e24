#!/usr/bin/python3
"""Site symmetry of points on and near special positions (site_groups.txt).

For each point of the table below, in the space group of its Hall symbol and
its cell, cctbx's site_symmetry (Debian's python3-cctbx) with
min_distance_sym_equiv set to the distance tolerance vqsite uses (TOLD,
5 x 10^(1 - n) Angstrom for n decimals of the input) gives the order of the
site's point group, the exact site the point moves to and the point group's
symbol.  Run once with /usr/bin/python3; the output is committed as
tests/setup/site/site_groups.txt and read by test_special.cpp.

Line: Hall symbol | a b c alpha beta gamma | x y z | tolerance | order |
exact x y z | point group | what the point is
"""

import os

from cctbx import sgtbx, uctbx

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "setup", "site",
                   "site_groups.txt")

CASES = [
    # Na 0.0004 A from a -3 site: only -3+ and -3- map it within 0.005 A
    # (4.0E-03 A; the 3-fold axis 6.9E-03, the inversion 8.0E-03).
    ("-P 3", (10, 10, 6, 90, 90, 120), (0.0004, 0, 0), 0.005, "Na near -3, -3+ and -3- within TOLD"),
    ("-P 3", (10, 10, 6, 90, 90, 120), (0.0002, 0, 0), 0.005, "Na near -3, every image within TOLD"),
    ("-P 3", (13, 13, 6, 90, 90, 120), (0.0004, 0, 0), 0.005, "Na 0.0052 A from -3: no image within TOLD"),
    ("-P 3", (10, 10, 6, 90, 90, 120), (0.0004, 0, 0), 0.0035, "Na near -3 with TOLD 0.0035"),
    # A -4 site: -4+ and -4- within TOLD, the 2-fold axis not.
    ("P -4", (8, 8, 6, 90, 90, 90), (0.0004, 0, 0), 0.005, "near -4 at the origin, -4 within TOLD"),
    ("P -4", (10, 10, 6, 90, 90, 90), (0.0004, 0, 0), 0.005, "near -4 at the origin, no image within TOLD"),
    ("P -4", (8, 8, 6, 90, 90, 90), (0.0002, 0.5, 0.5003), 0.005, "near -4 at 0 1/2 1/2"),
    ("-I 4bd 2", (5.0, 5.0, 11.0, 90, 90, 90), (0.0004, 0.2500, 0.125), 0.005, "near -4m2 of I4_1/amd"),
    # R-3 (hexagonal axes): a -3 site at 1/3 2/3 1/6 edited to x = 0.3337.
    ("-R 3", (9, 9, 12, 90, 90, 120), (0.3337, 0.6667, 0.1667), 0.005, "R-3 -3 site edited to 0.3337"),
    ("-R 3", (9, 9, 12, 90, 90, 120), (0.33333, 0.66667, 0.16667), 0.0005, "R-3 -3 site rounded to 5 decimals"),
    ("-R 3", (9, 9, 12, 90, 90, 120), (0.0, 0.0, 0.3337), 0.005, "R-3 3-fold axis"),
    # GeO2 (P3_221): Ge on its 2-fold axis, z rounded to 0.6667.
    ("P 32 2\"", (4.987, 4.987, 5.652, 90, 90, 120), (0.4513, 0, 0.6667), 0.005, "GeO2 Ge on 2, rounded"),
    ("-P 6c 2c", (3.2, 3.2, 5.2, 90, 90, 120), (0.33333, 0.66667, 0.2501), 0.005, "P6_3/mmc -6m2 site"),
    ("-F 4 2 3", (5.64, 5.64, 5.64, 90, 90, 90), (0.0003, 0.0002, 0.0001), 0.005, "Fm-3m origin"),
    ("-F 4 2 3", (5.64, 5.64, 5.64, 90, 90, 90), (0.2502, 0.2499, 0.25), 0.005, "Fm-3m -43m site"),
    ("-P 2ac 2n", (5, 6, 7, 90, 90, 90), (0.1, 0.2502, 0.3), 0.005, "Pnma mirror"),
    ("-P 2y", (5, 6, 7, 90, 100, 90), (0.0003, 0.5, 0.0002), 0.005, "P2/m 2/m site"),
    ("-P 4 2", (4, 4, 4, 90, 90, 90), (0.5, 0.5, 0.0003), 0.005, "P4/mmm 4/mmm site"),
    ("P 2 2 3", (10, 10, 10, 90, 90, 90), (0.1001, 0.1, 0.0999), 0.005, "P23 near the 3-fold axis"),
    ("-P 2ybc", (5, 6, 7, 90, 100, 90), (0.1234, 0.2345, 0.3456), 0.005, "P2_1/c general position"),
    ("-P 2ybc", (5, 6, 7, 90, 100, 90), (0.0002, 0.0001, 0.9999), 0.005, "P2_1/c inversion centre, image within TOLD"),
    ("-P 2ybc", (5, 6, 7, 90, 100, 90), (0.0004, 0.0003, 0.9998), 0.005, "P2_1/c 0.003 A from the inversion centre"),
]


def main():
    with open(OUT, "w") as out:
        out.write("# written by make_site_groups.py (cctbx site_symmetry, min_distance_sym_equiv = TOLD)\n")
        for hall, cell, x, tol, what in CASES:
            g = sgtbx.space_group(hall)
            ss = sgtbx.site_symmetry(uctbx.unit_cell(cell), g, x, tol, False)
            e = ss.exact_site()
            out.write("%s|%s|%s|%g|%d|%s|%s|%s\n" % (
                hall, " ".join("%g" % c for c in cell), " ".join("%.6f" % c for c in x), tol,
                ss.n_matrices(), " ".join("%.10f" % c for c in e), ss.point_group_type(), what))


if __name__ == "__main__":
    main()
