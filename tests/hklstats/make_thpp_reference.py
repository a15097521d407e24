#!/usr/bin/python3
# Independent figures for the statistics program on thpp, made once with
# cctbx (Debian python3-cctbx) and committed as thpp_reference.txt:
#   /usr/bin/python3 tests/hklstats/make_thpp_reference.py > tests/hklstats/thpp_reference.txt
# The reflections are read by iotbx's SHELX reader and sin(theta)/lambda
# comes from cctbx's unit cell; the shells are nine of equal counts (edges
# at ranks m, 2m, .. 8m and n of the sorted values, m = n/9 rounded), each
# reflection in the first shell whose edge is not below its value.
import math
from fractions import Fraction
import os
import sys

import numpy

from cctbx import crystal, miller, uctbx
from cctbx.array_family import flex
import iotbx.shelx.hklf

here = os.path.dirname(os.path.abspath(__file__))
hkl = os.path.join(here, "..", "fixtures", "thpp", "thpp.hkl")

params = (6.9196, 14.5749, 9.7248, 90.0, 90.637, 90.0)
esds = (0.0001, 0.0002, 0.0001, 0.0, 0.001, 0.0)
uc = uctbx.unit_cell(params)
dv = uc.d_volume_d_params()  # per Angstrom and per degree
sv = math.sqrt(sum((d * e) ** 2 for d, e in zip(dv, esds)))
print("cell_volume %.6f %.6f" % (uc.volume(), sv))
print("reciprocal %.6f %.6f %.6f %.4f %.4f %.4f" % uc.reciprocal_parameters())

r = iotbx.shelx.hklf.reader(file_name=hkl)
idx = r.indices()
data = r.data()
sig = r.sigmas()
keep = flex.bool([h != (0, 0, 0) for h in idx])
idx, data, sig = idx.select(keep), data.select(keep), sig.select(keep)
# The decimals as written (columns 13-28), for exact ratios: the reader's
# doubles are not always the nearest ones (0.94 reads as 0.9400000000000001).
exact = [(Fraction(l[12:20].strip()), Fraction(l[20:28].strip())) for l in open(hkl) if l[:12].split() != ["0", "0", "0"]]
assert len(exact) == idx.size() and all(abs(float(e[0]) - d) < 1e-9 for e, d in zip(exact, data))
n = idx.size()
# Rounded to single precision, so that equivalent reflections tie exactly
# (cctbx's double-precision metric splits them by 1e-16 at 90 degrees).
stol = [float(numpy.float32(x)) for x in flex.sqrt(uc.d_star_sq(idx)) / 2]
print("count %d" % n)
print("stol_range %.6f %.6f" % (min(stol), max(stol)))
lam = 0.71073
order = sorted(range(n), key=lambda i: stol[i])
m = int(math.floor(n / 9.0 + 0.5))
edges = [stol[order[j * m - 1]] for j in range(1, 9)] + [stol[order[n - 1]]]
rows = [[0, 0, 0, 0, 0, 0, 0.0] for _ in range(9)]
for i in range(n):
    s = stol[i]
    k = next((j for j in range(9) if s <= edges[j]), 8)
    # Exact decimal arithmetic: a ratio on a band limit counts in that band.
    w = exact[i][1] / max(abs(exact[i][0]), Fraction(1, 100))
    band = 1 if w <= Fraction(1, 100) else 2 if w <= Fraction(3, 100) else 3 if w <= Fraction(5, 100) else 4 if w <= Fraction(66, 100) else 5
    rows[k][0] += 1
    rows[k][band] += 1
    rows[k][6] += 1.0 / float(w)
theta = lambda s: math.degrees(math.asin(min(1.0, s * lam)))
lo = min(stol)
for k in range(9):
    hi = edges[k] if k < 8 else max(stol)
    c = rows[k][0]
    print("shell %d %.4f %.4f %d %s %.4f" % (k + 1, theta(lo), theta(hi), c,
          " ".join("%.4f" % (100.0 * rows[k][b] / c) for b in range(1, 6)), rows[k][6] / c))
    lo = edges[k]
print("mean_i %.5f" % (flex.sum(data) / n))
print("low_angle %d" % sum(1 for s in stol if s <= 0.25))

# ---- Merging (2/m, and 2 without the inversion: Friedel mates apart), by
# cctbx's asymmetric unit: groups, R(int) of the unweighted means (as
# sum |I - <I>| / sum n <I> over groups of two or more), cctbx's own r_int
# of the unweighted merge (sum |I| in the denominator), absent and centric
# groups, and a hash of the groups.
def fnv(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h

def groups_text(groups):
    # Each group as its distinct indices as read, sorted; the groups sorted.
    lines = sorted(" ".join("%d,%d,%d" % h for h in sorted(set(g))) for g in groups)
    return "\n".join(lines)

from cctbx import sgtbx
p21 = sgtbx.space_group()
p21.expand_smx(sgtbx.rt_mx("-x+1/2,y+1/2,-z+1/2"))  # the 2_1 of P2_1/n without the inversion
for label, group, anomalous in (("centric", sgtbx.space_group_info("P 1 21/n 1").group(), False),
                                ("noncentric", p21, True)):
    cs = crystal.symmetry(params, space_group=group)
    ms = miller.set(cs, idx, anomalous_flag=anomalous)
    asu = ms.map_to_asu().indices()
    groups = {}
    for k, h in enumerate(asu):
        groups.setdefault(h, []).append(k)
    num = den = 0.0
    for members in groups.values():
        if len(members) > 1:
            v = [data[k] for k in members]
            mean = sum(v) / len(v)
            num += sum(abs(x - mean) for x in v)
            den += len(v) * mean
    merged = miller.array(ms, data=data).merge_equivalents()
    absent = sum(1 for h in groups if cs.space_group().is_sys_absent(h))
    centric = sum(1 for h in groups if cs.space_group().is_centric(h))
    print("merge_%s %d %.6f %.6f %d %d %s" % (label, len(groups), num / den, merged.r_int(), absent, centric,
          fnv(groups_text([[tuple(idx[k]) for k in g] for g in groups.values()]))))

# ---- Export: unique indices (absences left out) in sin(theta)/lambda shells, plus 0 0 0.
for s1, s2 in ((0.0, 0.5), (0.25, 0.5)):
    cs = crystal.symmetry(params, "P 1 21/n 1")
    full = miller.build_set(cs, anomalous_flag=False, d_min=1.0 / (2 * s2) * (1 - 1e-9)).remove_systematic_absences()
    st = flex.sqrt(full.d_star_sq().data()) / 2
    n = sum(1 for s in st if s1 <= s <= s2) + (1 if s1 <= 0 else 0)
    print("export %.2f %.2f %d" % (s1, s2, n))

# ---- Absences and centric reflections of a few groups (inversion at the
# origin), over the indices of |h|, |k|, |l| <= 6: the LATT and SYMM cards
# the statistics program reads, the counts and a hash of each set.
for symbol in ("P 1 21/c 1", "P n m a", "F d d d :2", "I 41/a m d :2", "P 63/m m c", "P 21 21 21", "R -3 c :H"):
    sg = sgtbx.space_group_info(symbol).group()
    assert not sg.is_centric() or sg.is_origin_centric()
    latt = "LATT %s %s" % ("C" if sg.is_centric() else "A", sg.conventional_centring_type_symbol())
    cards = [str(sg(0, 0, i)) for i in range(1, sg.n_smx())]
    absent, centric = [], []
    for h in range(-6, 7):
        for k in range(-6, 7):
            for l in range(-6, 7):
                if (h, k, l) == (0, 0, 0):
                    continue
                if sg.is_sys_absent((h, k, l)):
                    absent.append("%d,%d,%d" % (h, k, l))
                elif sg.is_centric((h, k, l)):
                    centric.append("%d,%d,%d" % (h, k, l))
    print("group %s | %s | %s | %d %s %d %s" % (symbol.replace(" ", "_"), latt, ";".join(cards), len(absent),
          fnv("\n".join(sorted(absent))), len(centric), fnv("\n".join(sorted(centric)))))
