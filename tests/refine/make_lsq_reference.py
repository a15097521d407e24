#!/usr/bin/python3
"""Normal equations, inverse, covariances and correlations of a small
least-squares case, computed with numpy from the derivative rows that the
same file lists.  The C++ tests feed those rows through the block
accumulation, the solution and the covariance file, and compare.

Run with Debian's python3 (numpy):  /usr/bin/python3 make_lsq_reference.py
Writes tests/fixtures/refine/fourier/lsq_reference.txt.
"""
import os

import numpy as np

NV, ROWS, ERRWT = 5, 11, 1.7

rng = np.random.default_rng(20261216)
d = rng.normal(size=(ROWS, NV))
d[:, 1] = 0.9 * d[:, 0] + 0.15 * rng.normal(size=ROWS)   # a strongly correlated pair
d[:, 4] = -0.8 * d[:, 3] + 0.3 * rng.normal(size=ROWS)   # and an anticorrelated one
sw = rng.uniform(0.5, 2.0, size=ROWS)                     # square roots of the weights
wdy = rng.normal(size=ROWS)                               # weighted residuals

x = d * sw[:, None]
a = x.T @ x                 # normal matrix
v = x.T @ wdy               # right-hand side
inv = np.linalg.inv(a)
cov = (inv * ERRWT**2).astype(np.float32)
sd = np.sqrt(np.diag(inv))
corr = inv / np.outer(sd, sd)

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "refine", "fourier",
                   "lsq_reference.txt")
with open(out, "w") as f:
    f.write("# made by tests/refine/make_lsq_reference.py (numpy %s)\n" % np.__version__)
    f.write("nv %d\nrows %d\nerrwt %.17g\n" % (NV, ROWS, ERRWT))
    for r in range(ROWS):
        f.write("row %.17g %.17g %s\n" % (sw[r], wdy[r], " ".join("%.17g" % t for t in d[r])))
    for i in range(NV):
        for j in range(i + 1):
            f.write("normal %d %d %.17g\n" % (i + 1, j + 1, a[i, j]))
    for i in range(NV):
        f.write("rhs %d %.17g\n" % (i + 1, v[i]))
    for i in range(NV):
        for j in range(i, NV):
            f.write("inverse %d %d %.17g\n" % (i + 1, j + 1, inv[i, j]))
            f.write("cov %d %d %.9g\n" % (i + 1, j + 1, cov[i, j]))
    for i in range(NV):
        for j in range(i):
            f.write("corr %d %d %.17g\n" % (i + 1, j + 1, corr[i, j]))
