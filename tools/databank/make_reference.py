#!/usr/bin/python3
"""Writes the independent reference values that tests/databank checks the databank against.

  tests/databank/reference_wk1995.txt     Waasmaier & Kirfel (1995) form factors of the
                                          neutral atoms H to Cm, from cctbx, at
                                          sin(theta)/lambda = 0, 0.05, ..., 1.5 1/Angstrom
  tests/databank/reference_hubbell1975.txt non-relativistic Hartree-Fock form factors of
                                          Hubbell et al. (1975) as xraylib carries them
                                          (FF_Rayl), same atoms and grid
  tests/databank/reference_dispersion.txt f', f'' of Fe, Cu and Mo at Mo and Cu K-alpha
                                          from three published tables: Sasaki (1989) and
                                          Henke et al. (1993) through cctbx, and the
                                          Kissel values of xraylib

Run once with Debian's interpreter:  /usr/bin/python3 tools/databank/make_reference.py
The tests only read the written files; they need neither cctbx nor xraylib.
"""

import os

from cctbx.eltbx import henke, sasaki, tiny_pse, xray_scattering
import xraylib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "tests", "databank")
ZMAX = 96
STOL = [0.05 * k for k in range(31)]
LAMBDA = {"Mo": 0.71073, "Cu": 1.54184}
HC_KEV_A = 12.39842


def own_table(factory, sym):
    """cctbx maps an unknown symbol to a lighter element; accept only its own table."""
    tab = factory(sym)
    if tab.label() != sym:
        raise ValueError(f"no table of its own for {sym}")
    return tab


def wk1995():
    path = os.path.join(OUT, "reference_wk1995.txt")
    with open(path, "w") as fh:
        fh.write("# Waasmaier & Kirfel, Acta Cryst. A51, 416 (1995), neutral atoms, via cctbx"
                 " xray_scattering.wk1995.\n")
        fh.write("# Z symbol, then f at sin(theta)/lambda = 0.00 0.05 ... 1.50 1/Angstrom\n")
        for z in range(1, ZMAX + 1):
            sym = tiny_pse.table(z).symbol()
            gauss = own_table(xray_scattering.wk1995, sym).fetch()
            vals = " ".join(f"{gauss.at_stol(s):.5f}" for s in STOL)
            fh.write(f"{z} {sym} {vals}\n")


def hubbell1975():
    path = os.path.join(OUT, "reference_hubbell1975.txt")
    with open(path, "w") as fh:
        fh.write("# Atomic form factors of J. H. Hubbell et al., J. Phys. Chem. Ref. Data 4, 471"
                 " (1975), via xraylib FF_Rayl\n")
        fh.write("# (momentum transfer x = sin(theta)/lambda). Z symbol, then f at"
                 " sin(theta)/lambda = 0.00 0.05 ... 1.50 1/Angstrom\n")
        for z in range(1, ZMAX + 1):
            sym = tiny_pse.table(z).symbol()
            vals = " ".join(f"{xraylib.FF_Rayl(z, s):.5f}" for s in STOL)
            fh.write(f"{z} {sym} {vals}\n")


def dispersion():
    path = os.path.join(OUT, "reference_dispersion.txt")
    with open(path, "w") as fh:
        fh.write("# f' f'' from three published tables. Columns: element radiation"
                 " sasaki_fp sasaki_fdp henke_fp henke_fdp xraylib_fp xraylib_fdp\n")
        fh.write("# Sasaki, KEK Report 88-14 (1989) and Henke et al., At. Data Nucl. Data"
                 " Tables 54, 181 (1993) via cctbx; xraylib Fi/Fii (Kissel), f'' = -Fii.\n")
        fh.write("# Mo K-alpha 0.71073 A, Cu K-alpha 1.54184 A.\n")
        for sym in ("Fe", "Cu", "Mo"):
            z = tiny_pse.table(sym).atomic_number()
            for rad, lam in LAMBDA.items():
                sa = own_table(sasaki.table, sym).at_angstrom(lam)
                he = own_table(henke.table, sym).at_angstrom(lam)
                e = HC_KEV_A / lam
                fh.write(f"{sym} {rad} {sa.fp():.4f} {sa.fdp():.4f} {he.fp():.4f} {he.fdp():.4f} "
                         f"{xraylib.Fi(z, e):.4f} {-xraylib.Fii(z, e):.4f}\n")


if __name__ == "__main__":
    wk1995()
    hubbell1975()
    dispersion()
