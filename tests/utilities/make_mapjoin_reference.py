#!/usr/bin/python3
# numpy's values of the two combinations that test_mapjoin.cpp gives mapjoin,
# on the thpp density and minus-Laplacian maps of tests/fixtures/utilities:
#   column 1: A "/" then B,      1.5 A^2 and -0.25 B   ->  1.5 (-0.25) B / A^2
#   column 2: A "-", B "*", A,   2 A^0.5, B and A^-1   ->  -2 sqrt(A) + B / A
# (A the density, B minus its Laplacian).
#   tests/utilities/make_mapjoin_reference.py > tests/utilities/mapjoin_reference.txt
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures", "utilities", "thpp")


def values(name):
    lines = open(os.path.join(fixtures, name)).read().split("\n")
    start = lines.index("! Values") + 1
    return np.array(" ".join(lines[start:]).split(), dtype=float)


a = values("map_rho.grd")
b = values("map_d2rho.grd")
one = 1.5 * (-0.25) * b / a**2
two = -2.0 * np.sqrt(a) + b / a
print("# %d points: 1.5 (-0.25) B / A^2 and -2 sqrt(A) + B / A" % a.size)
for x, y in zip(one, two):
    print("%.15e %.15e" % (x, y))
