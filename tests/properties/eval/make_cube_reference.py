#!/usr/bin/python3
"""Cube files of vqeval read back by an independent reader (ASE).

Runs the built vqeval (build/bin) on the h2fe fixture (two hydrogen atoms
with exact 1s densities, 0.74 A apart on x, and an iron atom 8.7 A away)
with a CUBE on two skew axes and a MAP on a plane through the three atoms,
reads each vq_rho.cube with ase.io.cube.read_cube (Debian python3-ase) and
writes cube_reference.txt: per grid the shape, the three voxel vectors and
the origin (Angstrom), the atoms (atomic number, position in Angstrom) and
every value in ASE's index order (i, j, k, the last fastest), atomic units.

The test reads this file, checks the values against the closed form
exp(-2 r / a0) / pi (e/bohr^3) of the two hydrogen atoms at the points ASE's
geometry gives, and compares the cube file vqeval writes now with ASE's
reading.  Also printed here: the largest deviation from the closed form.
"""
import io
import math
import os
import shutil
import subprocess
import tempfile

import numpy as np
from ase.io.cube import read_cube

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.normpath(os.path.join(here, "..", "..", ".."))
fixture = os.path.join(top, "tests", "fixtures", "properties", "h2fe")

# The instructions of each grid (they must match the test).
GRIDS = {
    "CUBE": "PROPERTY *RHO\nCUBE BVECT1 1 1 0 BVECT2 0 1 1 CEN 0.37 0.1 -0.05 NPTS 5 STEP 0.3\n",
    "MAP": "PROPERTY *RHO\nMAP ATOMS H(1) H(2) Fe(1) NPTS 6 STEP 0.25 *NOCENTRE\n",
}
A0 = 0.529177249


def run(section):
    work = tempfile.mkdtemp()
    for f in ("vq.mas", "vq.inp"):
        shutil.copy(os.path.join(fixture, f), work)
    path = os.path.join(work, "vq.mas")
    text = open(path).read().replace("SIZE NAT 10\n", "SIZE NAT 10\n" + section)
    open(path, "w").write(text)
    env = dict(os.environ, VQ_DATADIR=os.path.join(top, "data"))
    subprocess.run([os.path.join(top, "build", "bin", "vqeval")], cwd=work, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "vq_rho.cube")) as f:
        cube = read_cube(f)
    shutil.rmtree(work)
    return cube


out = io.StringIO()
for name, section in GRIDS.items():
    c = run(section)
    atoms, data = c["atoms"], c["data"]
    shape = data.shape
    voxel = [atoms.cell[i] / shape[i] for i in range(3)]
    out.write(f"GRID {name}\n")
    out.write("SHAPE %d %d %d\n" % shape)
    for v in voxel:
        out.write("VOXEL %.10f %.10f %.10f\n" % tuple(v))
    out.write("ORIGIN %.10f %.10f %.10f\n" % tuple(c["origin"]))
    for z, p in zip(atoms.numbers, atoms.positions):
        out.write("ATOM %d %.10f %.10f %.10f\n" % (z, p[0], p[1], p[2]))
    worst = 0.0
    for idx in np.ndindex(shape):
        out.write("VALUE %.5e\n" % data[idx])
        p = c["origin"] + sum(idx[i] * voxel[i] for i in range(3))
        rho = sum(math.exp(-2 * np.linalg.norm(p - q) / A0) / math.pi
                  for z, q in zip(atoms.numbers, atoms.positions) if z == 1)
        worst = max(worst, abs(data[idx] - rho) / rho)
    print(name, shape, "largest relative deviation from the closed form: %.2e" % worst)

with open(os.path.join(here, "cube_reference.txt"), "w") as f:
    f.write("# ASE (python3-ase %s) reading of vqeval's cube files; make_cube_reference.py\n"
            % __import__("ase").__version__)
    f.write(out.getvalue())
