#!/usr/bin/python3
"""The same map as vqmaps on thpp's default crystal-axes grid (41 x 41
points, 40 sections), summed by numpy section by section as one complex
matrix product: rho = 2/V Re(exp(-2 pi i X H^T) F) over the terms of one
Friedel half (tests/maps/make_thpp_reference.py expands them).  Prints the
seconds of the summation, the number of terms and of grid points.

  /usr/bin/python3 bench/maps/numpy_sum.py
"""
import os
import sys
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "maps"))
sys.argv = [sys.argv[0]]
import contextlib
import io

with contextlib.redirect_stdout(io.StringIO()):
    import make_thpp_reference as ref  # noqa: E402  (prints its reference; muted)

h, f = ref.arrays(ref.terms)
n = 40
xs = np.arange(41) / n
Y, X = np.meshgrid(xs, xs, indexing="ij")
best = None
for repeat in range(int(os.environ.get("REPEATS", "3"))):
    start = time.perf_counter()
    total = 0.0
    for k in range(n):
        frac = np.stack([X.ravel(), Y.ravel(), np.full(X.size, k / n)], axis=1)
        phase = np.exp(-2j * np.pi * (frac @ h.T))
        rho = 2.0 / ref.volume * (phase @ f).real
        total += rho.sum()
    t = time.perf_counter() - start
    best = t if best is None else min(best, t)
print("numpy_seconds %.4f" % best)
print("numpy_terms %d" % len(f))
print("points %d" % (41 * 41 * n))
print("check %.6f" % total)
