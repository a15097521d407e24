#!/usr/bin/python3
# The peer of the reading benchmark: cctbx reads the same SHELX file and
# computes sin(theta)/lambda, the shells of equal counts and <I/sigma> per shell.
import sys

from cctbx import uctbx
from cctbx.array_family import flex
import iotbx.shelx.hklf

r = iotbx.shelx.hklf.reader(file_name=sys.argv[1])
uc = uctbx.unit_cell((20.0, 25.0, 30.0, 90, 97.5, 90))
idx, data, sig = r.indices(), r.data(), r.sigmas()
stol = flex.sqrt(uc.d_star_sq(idx)) / 2
perm = flex.sort_permutation(stol)
n = idx.size()
m = int(n / 9.0 + 0.5)
edges = [stol[perm[min(j * m, n) - 1]] for j in range(1, 10)]
ios = data / sig
for j in range(9):
    lo = edges[j - 1] if j else -1.0
    sel = (stol > lo) & (stol <= edges[j])
    print("shell %d %d %.3f" % (j + 1, sel.count(True), flex.mean(ios.select(sel)) if sel.count(True) else 0.0))
