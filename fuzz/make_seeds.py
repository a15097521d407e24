#!/usr/bin/env python3
"""Makes the seeds of the harnesses of the set-up, statistics, map and
geometry programs (fuzz/seeds/<harness>/) from the project's fixtures and
data; the master and parameter files of vqnefa and vqsite are the set-up
engine's on fixture structures.  Usage: fuzz/make_seeds.py <build dir>."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fix = os.path.join(root, "tests", "fixtures")
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))


def read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def seed(harness, name, *parts, sep=b"\0", head=b""):
    d = os.path.join(root, "fuzz", "seeds", harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(head + sep.join(parts))


def no_comments(text):
    """A master file without its comment lines (the seeds stay small)."""
    return b"".join(l for l in text.splitlines(True) if not l.lstrip().startswith(b"!"))


def setup_of(ins_path, cid):
    """vq.mas and vq.inp as the set-up engine makes them from a SHELX pair."""
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(ins_path + ".ins", os.path.join(d, "shelx.ins"))
        shutil.copy(ins_path + ".hkl", os.path.join(d, "shelx.hkl"))
        env = dict(os.environ, VQ_DATADIR=os.path.join(root, "data"))
        subprocess.run([os.path.join(build, "bin", "vqseteng"), cid, "shelx"], cwd=d, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return no_comments(read(d, "vq.mas")), read(d, "vq.inp")


# CIF routes of the set-up engine: structure CIF and reflection CIF.
seed("setcif", "mpole", read(fix, "setup", "mpole.cif"), read(fix, "setup", "mpole.fcf"))
seed("setcif", "refl", read(fix, "setup", "mpole.cif"), read(fix, "setup", "refl.fcf"))
embedded = (b"data_t\n_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n_cell_angle_alpha 90\n"
            b"_cell_angle_beta 95\n_cell_angle_gamma 90\n_diffrn_radiation_wavelength 0.71073\n"
            b"loop_\n_space_group_symop_operation_xyz\n'x,y,z'\n'-x,1/2+y,1/2-z'\n'-x,-y,-z'\n'x,1/2-y,1/2+z'\n"
            b"loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
            b"_atom_site_U_iso_or_equiv\nC1 0.1 0.2 0.3 0.02\nO1 0.3 0.2 0.1 0.02\n"
            b"_shelx_hkl_file\n;\n   1   0   1   11.00    1.00\n   1   1   1   12.00    1.00\n"
            b"   0   0   0    0.00    0.00\n;\n")
seed("setcif", "embedded", embedded, b"")

# XTAL and VANTI files.
seed("xtal", "xtal", *(read(fix, "setup", "xtal", "xtal." + e) for e in ("inp", "atm", "hkl")))
seed("vanti", "vanti", *(read(fix, "setup", "vanti", "vanti." + e) for e in ("inp", "par", "hkl")))

# vqnefa and vqsite on set-ups of small structures.
options = [b"FORMAT *vq\nINPUT vq.mas vq.inp\n",
           b"VERBOSE 3\nTOLS bond 0.4 ring 0.05 \\\n   group 0.15\nNCELLS -3\nKEYGEN *XYZUIJ *all *ordered MULT *all\n"
           b"CHEMCON hydrogen *other\nRADII C 0.80 Xx 1.0\nDISORD *extendH\nRINGS 4 7 *special\n"]
for i, name in enumerate(("diamond", "benzene", "ice_ih")):
    mas, inp = setup_of(os.path.join(fix, "nefa", name), name[:4].upper())
    seed("nefa", name, options[i % 2], mas, inp)
    seed("site", name, mas, inp, head=bytes([i % 2]))
mas, inp = setup_of(os.path.join(fix, "site", "urea"), "UREA")
seed("site", "urea", mas, inp, head=b"\1")

# vqsta: a master file and the five reflection formats (the first byte
# chooses the file's name: r.hkl, r.sortav, r.fcf, r.cif).
mas = read(fix, "hklstats", "thpp.mas")
shelx = b"   1   0   0  123.45    2.30   1\n  -1   2   3    4.50    0.60   2\n   0   0   4   -1.25    0.50   1\n" \
        b"   0   0   0    0.00    0.00   0\n"
vq6 = b"TEST     F^2  NDAT  6\n   1   0   0   1  123.45   2.30\n  -1   2   3   2    4.50   0.60\n" \
      b"   0   0   4   1   -1.25   0.50\n"
sortav = b"F^2 from SORTAV\n 1 0 0 123.45 2.30 1\n -1 2 3 4.50 0.60 2\n 0 0 4 -1.25 0.50 1\n"
fcf = (b"data_test\n_shelx_refln_list_code 4\n_cell_length_a 10.0\nloop_\n _refln_index_h\n _refln_index_k\n"
       b" _refln_index_l\n _refln_F_squared_calc\n _refln_F_squared_meas\n _refln_F_squared_sigma\n"
       b" _refln_observed_status\n   1   0   0   120.00   123.45   2.30 o\n  -1   2   3     4.00     4.50   0.60 o\n"
       b"   0   0   4     0.10    -1.25   0.50 o\n")
cif = b"data_test\n_cell_length_a 10.0\n_shelx_hkl_file\n;\n" + shelx + b";\n_shelx_res_file\n;\nHKLF 4\n;\n"
for choice, (name, text) in enumerate([("shelx", shelx), ("sortav", sortav), ("fcf", fcf), ("cif", cif)]):
    seed("hklstats", name, mas, text, head=bytes([choice << 2]))
seed("hklstats", "vq", mas, vq6, head=bytes([3]))

# vqano: the arguments, then Xsect_n.dat cut to the element's records.
xsect = read(root, "data", "Xsect_n.dat").splitlines(True)
for sym, wave in ((b"C", b"0.71073"), (b"Fe", b"1.5406"), (b"Li", b"0.56")):
    rows = [l for l in xsect if l[:2].strip().upper() == sym.upper()]
    at = xsect.index(rows[0])
    block = b"".join(xsect[at:at + 3 * 4])
    seed("xsect", sym.decode(), sym + b" " + wave + b"\n" + block, sep=b"")

# vqmaps: the map fixture's master file and parameter file, vq.fou cut to
# its first 80 records (48 bytes each with the framing).
fou = read(fix, "maps", "fourier", "vq.fou")
section = (b"   MODULE *VQMAPS\nSELECT   *fobs *fmod1 fmod2 print snlmin 0. snlmax 2.\nGRID *crystal\n"
           b"LIMITS nx 5 ny 5 nz 2\n   END VQMAPS\n")
seed("fou", "thpp", read(fix, "maps", "fourier", "thpp.mas") + section, read(fix, "maps", "fourier", "vq.res"),
     fou[:80 * 48])
seed("fou", "thpp_plane", read(fix, "maps", "fourier", "thpp.mas") + section.replace(b"GRID *crystal", b"GRID *3-points")
     .replace(b"LIMITS nx 5 ny 5 nz 2\n", b"ATOM label C(1)\nATOM label C(2)\nATOM label C(3)\n"),
     read(fix, "maps", "fourier", "vq.res"), fou[:80 * 48])


# vqdist: calcite's master and parameter files, a covariance file made for
# its first two atoms' coordinates.
def record(payload):
    return struct.pack("<i", len(payload)) + payload + struct.pack("<i", len(payload))


n = 6
packed = [1e-6 if i == j else 1e-8 for i in range(n) for j in range(i + 1)]
cov = (record(struct.pack("<if", n, 1.2)) + record(struct.pack("<%df" % len(packed), *packed)) +
       record(struct.pack("<6i", 1, 1, 1, 2, 2, 2)) + record(struct.pack("<6i", 1, 2, 3, 1, 2, 3)))
seed("cov", "calcite", read(fix, "geometry", "calcite", "vq.mas"), read(fix, "geometry", "calcite", "vq.inp"), cov)
seed("cov", "calcite_nocov", read(fix, "geometry", "calcite", "vq.mas"), read(fix, "geometry", "calcite", "vq.inp"),
     b"")
