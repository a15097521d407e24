#!/usr/bin/python3
# The peer of the merging benchmark: cctbx reads the same SHELX file and
# merges it in 2/m (merge_equivalents of the intensities without sigmas,
# unweighted means as vqsta forms them).
import sys
import time

from cctbx import crystal, miller
import iotbx.shelx.hklf

t0 = time.time()
r = iotbx.shelx.hklf.reader(file_name=sys.argv[1])
cs = crystal.symmetry((20.0, 25.0, 30.0, 90, 97.5, 90), "P 1 21/c 1")
ms = miller.set(cs, r.indices(), anomalous_flag=False)
t1 = time.time()
m = miller.array(ms, data=r.data()).merge_equivalents()
t2 = time.time()
print("cctbx: %d unique, r_int %.4f; read %.2f s, merge %.2f s" % (m.array().size(), m.r_int(), t1 - t0, t2 - t1))
