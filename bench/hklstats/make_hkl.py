#!/usr/bin/python3
# Writes a SHELX HKLF 4 file of n reflections (default 10^6) of a
# monoclinic cell (P2_1/c, 20 x 25 x 30 A), each unique reflection
# measured several times with random intensities, and the vq.mas with its
# cell and symmetry.  Fixed seed.
#   make_hkl.py <dir> [n]
import math
import random
import sys

out = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
rnd = random.Random(12345)
with open(out + "/vq.mas", "w") as f:
    f.write("TITLE BENCH\nCELL 20.0 25.0 30.0 90 97.5 90\nWAVE 0.71073\nLATT C P\nSYMM -X, 1/2+Y, 1/2-Z\n"
            "    MODULE *VQSTA\nSELECT *MERGE\nEND VQSTA\n")
with open(out + "/bench.hkl", "w") as f:
    written = 0
    while written < n:
        h, k, l = rnd.randint(-30, 30), rnd.randint(-37, 37), rnd.randint(-45, 45)
        if (h, k, l) == (0, 0, 0):
            continue
        i = rnd.expovariate(1.0 / 200.0)
        for _ in range(rnd.randint(1, 4)):
            if written == n:
                break
            s = 1.0 + 0.05 * i
            f.write("%4d%4d%4d%8.2f%8.2f%4d\n" % (h, k, l, i + rnd.gauss(0.0, s), s, 1))
            written += 1
    f.write("   0   0   0    0.00    0.00   0\n")
