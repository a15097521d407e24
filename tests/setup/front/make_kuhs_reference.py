#!/usr/bin/python3
"""Reference values of the Kuhs table for thpp, made once with numpy.

For every anisotropic atom of tests/fixtures/thpp/thpp.ins: the square roots
of the eigenvalues of its displacement tensor (U11 U22 U33 on the diagonal,
U12 U13 U23 off it, as the parameter file holds them; largest first) and the
sin(theta)/lambda Kuhs' rule asks for third- and fourth-order Gram-Charlier
terms, sqrt(n ln 2 / pi) / (2 pi sqrt(u)) with u the geometric mean of the
eigenvalues; then the averages over all of them.  Labels are written as the
set-up writes them: F1 -> F(1), C7a -> C(7A).

Run from the top of the source tree:
    /usr/bin/python3 tests/setup/front/make_kuhs_reference.py > tests/setup/front/kuhs_reference.txt
"""
import math
import re

import numpy as np

lines = open("tests/fixtures/thpp/thpp.ins").read().split("\n")
records = []
i = 0
while i < len(lines):
    line = lines[i]
    if line.rstrip().endswith("="):  # continuation
        line = line.rstrip()[:-1] + " " + lines[i + 1]
        i += 1
    i += 1
    w = line.split()
    if len(w) == 12 and re.match(r"^[A-Za-z]+\d+[A-Za-z]?$", w[0]):
        records.append((w[0], [float(x) for x in w[6:12]]))

rows = []
for name, (u11, u22, u33, u23, u13, u12) in records:
    m = re.match(r"^([A-Za-z]+?)(\d+[A-Za-z]?)$", name)
    label = m.group(1).upper() + "(" + m.group(2).upper() + ")"
    a = np.array([[u11, u12, u13], [u12, u22, u23], [u13, u23, u33]])
    ev = sorted(np.linalg.eigvalsh(a), reverse=True)
    u = (ev[0] * ev[1] * ev[2]) ** (1.0 / 3.0)
    q = [math.sqrt(n * math.log(2.0) / math.pi) / math.sqrt(u) / (2.0 * math.pi) for n in (3, 4)]
    rows.append((label, [math.sqrt(e) for e in ev] + q))

print("# label  rms1 rms2 rms3 (A, largest first)  Q3 Q4 (sin(theta)/lambda); numpy %s" % np.__version__)
for label, v in rows:
    print("%-8s %.6f %.6f %.6f %.6f %.6f" % (label, *v))
avg = [sum(r[1][k] for r in rows) / len(rows) for k in range(5)]
print("%-8s %.6f %.6f %.6f %.6f %.6f" % ("Average", *avg))
