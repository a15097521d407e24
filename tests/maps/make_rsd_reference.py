#!/usr/bin/python3
"""Reference residual-density map of the thpp fixture, independent of vqrsd.

    /usr/bin/python3 tests/maps/make_rsd_reference.py [build-dir] > tests/maps/rsd_reference.out

Reads tests/fixtures/maps/rsd/thpp/vq.fou, keeps the reflections with Fobs >= 3 sigma (and 0 <= sin(theta)/lambda <= 2,
the F(000) record always), takes Fobs exp(i phase) - Fmod1, expands it to P1
with cctbx (space group P 1 21/n 1 of the fixture's master file, Friedel
mates as complex conjugates) and sums the Fourier series with numpy's FFT:
rho(x) = (1/V) sum_h F(h) exp(-2 pi i h.x) on the 24 x 50 x 32 grid that a
grid step of 0.3 A gives.  The map is written to
tests/fixtures/maps/rsd/thpp/map_reference.txt (x fastest, then y, then z,
in units of 1e-5 e/A^3) with its minimum, maximum and RMS; cctbx's own
fft_map of the same coefficients is compared as a second check.

The fixture (vq.fou, vq.mas, vq.res) is thpp after the spherical-atom
refinement of bench/thpp_compare.sh, with a grid step of 0.3 A and *gridf
in the VQRSD section, and without the 49 systematically absent reflections
of the refinement's vq.fou: data that contradict the space group have no
unique map coefficient (the script stops when it meets one).

With a build directory, the script also runs that build's vqrsd on the
fixture, reads the grid file vq_rsd.grd with numpy and compares it with the
reference map (the lines after the separator).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from cctbx import crystal, maptbx, miller
from cctbx.array_family import flex

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from thpp_fou import CELL, SYMBOL, THPP as FIXTURE, p1_grid, read_fou  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GRID = (24, 50, 32)


def reference_map():
    symm = crystal.symmetry(unit_cell=CELL, space_group_symbol=SYMBOL)
    uc = symm.unit_cell()
    hkl, coef, f000 = [], [], 0.0
    for h, k, l, fobs, sig, phase, a1, b1, a2, b2 in read_fou(os.path.join(FIXTURE, "vq.fou")):
        fo = abs(fobs) * np.exp(1j * phase)
        if (h, k, l) == (0, 0, 0):
            f000 = fo - complex(a1, b1)
            continue
        fobs = fobs if fobs != 0 else 0.001
        stl = 0.5 * np.sqrt(uc.d_star_sq((h, k, l)))
        if fobs < 3.0 * sig or stl < 0.0 or stl > 2.0:
            continue
        if miller.set(symm, flex.miller_index([(h, k, l)])).sys_absent_flags().data()[0]:
            sys.exit("systematically absent reflection in the fixture: %d %d %d" % (h, k, l))
        hkl.append((h, k, l))
        coef.append(fo - complex(a1, b1))
    grid, p1 = p1_grid(symm, hkl, coef, f000, GRID)
    rho = np.fft.fftn(grid).real / uc.volume()

    # cctbx's own synthesis of the same coefficients (F(000) added as a constant).
    gridding = maptbx.crystal_gridding(p1.unit_cell(), space_group_info=p1.space_group_info(),
                                       pre_determined_n_real=GRID)
    fft = p1.fft_map(crystal_gridding=gridding)
    fft.apply_volume_scaling()
    rho_cctbx = fft.real_map_unpadded().as_numpy_array() + f000.real / uc.volume()
    return rho, float(np.max(np.abs(rho - rho_cctbx))), len(hkl), p1.size()


def read_grd(path):
    lines = open(path).read().split("\n")
    nz, nx, ny = (int(v) for v in lines[4].split())
    start = lines.index("! Values") + 1
    values = np.array(" ".join(lines[start:]).split(), dtype=float)
    # Sections along b, each x outer and z inner.
    return values.reshape(ny, nx, nz).transpose(1, 0, 2)


def main():
    rho, diff_cctbx, nsel, np1 = reference_map()
    rms = float(np.sqrt(np.mean(rho ** 2)))
    out = os.path.join(FIXTURE, "map_reference.txt")
    with open(out, "w") as f:
        f.write("%d %d %d %.6f %.6f %.6f\n" % (GRID + (rho.min(), rho.max(), rms)))
        flat = np.rint(rho.transpose(2, 1, 0).ravel() * 1e5).astype(int)
        for i in range(0, flat.size, 16):
            f.write(" ".join(str(v) for v in flat[i:i + 16]) + "\n")
    print("thpp reference map: %d reflections selected, %d in P1 (half), grid %d x %d x %d" % ((nsel, np1) + GRID))
    print("minimum %.6f  maximum %.6f  RMS %.6f e/A^3" % (rho.min(), rho.max(), rms))
    print("numpy FFT against cctbx fft_map: largest difference %.2e e/A^3" % diff_cctbx)
    if len(sys.argv) > 1:
        build = os.path.abspath(sys.argv[1])
        work = tempfile.mkdtemp()
        try:
            for name in ("vq.fou", "vq.mas", "vq.res"):
                shutil.copy(os.path.join(FIXTURE, name), work)
            env = dict(os.environ, VQ_DATADIR=os.path.join(HERE, "..", "..", "data"))
            subprocess.run([os.path.join(build, "bin", "vqrsd"), "THPP"], cwd=work, env=env, check=True,
                           stdout=subprocess.DEVNULL)
            grd = read_grd(os.path.join(work, "vq_rsd.grd"))
        finally:
            shutil.rmtree(work)
        print("----")
        print("vq_rsd.grd of vqrsd read with numpy: grid %d x %d x %d" % grd.shape)
        print("largest difference from the reference map: %.2e e/A^3" % float(np.max(np.abs(grd - rho))))
        print("minimum %.6f  maximum %.6f" % (grd.min(), grd.max()))


if __name__ == "__main__":
    main()
