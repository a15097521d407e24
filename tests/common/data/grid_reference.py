#!/usr/bin/python3
"""Independent reader of grid_sample.grd (run once; output committed as
grid_sample.numpy.txt).  It knows only the published layout: the grid points
on line 5, origin and dimensions on lines 6 and 7, the object list, and after
the '! Values' line all values of the grid with x running fastest, then y,
then z.  The test compares our reader and the written values against it."""
import sys
import numpy as np

lines = open(sys.argv[1] if len(sys.argv) > 1 else "grid_sample.grd").read().split("\n")
first = lines[0][:8]
nx, ny, nz = (int(t) for t in lines[4].split())
origin = [float(t) for t in lines[5].split()]
dims = [float(t) for t in lines[6].split()]
nobj = int(lines[8])
objects = [lines[9 + i][:8].strip() for i in range(nobj)]
start = lines.index("! Values") + 1
values = np.array(" ".join(lines[start:]).split(), dtype=float)
assert values.size == nx * max(ny, 1) * nz, values.size
grid = values.reshape(nz, max(ny, 1), nx)  # grid[k, j, i]

print("first", first)
print("shape", nz, ny, nx)
print("origin", *("%.6f" % v for v in origin))
print("dims", *("%.6f" % v for v in dims))
for label in objects:
    print("object", label)
for i, j, k in [(1, 1, 1), (7, 1, 1), (1, 3, 1), (1, 1, 2), (4, 2, 2), (7, 3, 2)]:
    print("value", i, j, k, "%.10e" % grid[k - 1, j - 1, i - 1])
print("sum", "%.10e" % grid.sum())
