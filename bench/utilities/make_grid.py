#!/usr/bin/python3
# A grid file of n x n x n points (the suite's layout: a row of n values
# starts a new line, six values of 18 columns to a line) of a smooth
# positive function: two Gaussians on a constant, the second one's height
# set by the third argument (default 0.5), so that grids can differ.
#   make_grid.py n tag [height] > vq_<tag>.grd
import sys

import numpy as np

n = int(sys.argv[1])
tag = sys.argv[2]
height = float(sys.argv[3]) if len(sys.argv) > 3 else 0.5
x = np.linspace(-2.0, 2.0, n)
z, y, xx = np.meshgrid(x, x, x, indexing="ij")  # x fastest in the file
v = 0.05 + np.exp(-((xx - 0.5) ** 2 + y**2 + z**2) * 3) + height * np.exp(-((xx + 0.7) ** 2 + (y - 0.3) ** 2 + z**2) * 2)
out = sys.stdout
out.write("3DGRDFIL  0\nBENCH    %-3s\n%-80s\n" % (tag[:3], "benchmark grid %d^3" % n))
out.write("! Gridpoints, Origin, Physical Dimensions\n%15d%15d%15d\n" % (n, n, n))
out.write("%15.4f%15.4f%15.4f\n%15.4f%15.4f%15.4f\n" % (-2, -2, -2, 4, 4, 4))
out.write("! Objects\n%10d\n! Connections\n%10d\n! Values\n" % (0, 0))
rows = v.reshape(-1, n)
full, rest = divmod(n, 6)
fmt_full = ("%18.10E" * 6 + "\n") * full
fmt_rest = "%18.10E" * rest + "\n" if rest else ""
row_fmt = fmt_full + fmt_rest
for r in rows:
    out.write(row_fmt % tuple(r))
