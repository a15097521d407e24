#!/usr/bin/env python3
"""Makes the seeds of the harnesses of the properties, residual-density,
wavefunction, thermal-motion, companion and set-up front-end programs
(fuzz/seeds/<harness>/) from the project's fixtures; the grid and
critical-point files are vqeval's own on the three-hydrogen fixture.
Usage: fuzz/make_program_seeds.py <build dir>."""
import os
import re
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


def seed(harness, name, *parts, head=b""):
    d = os.path.join(root, "fuzz", "seeds", harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(head + b"\0".join(parts))


def no_comments(text):
    return b"".join(l for l in text.splitlines(True) if not l.lstrip().startswith(b"!"))


def with_section(mas, module, lines):
    """The master file up to its section of the module, then that section."""
    out = []
    for l in no_comments(mas).splitlines(True):
        if b"MODULE" in l and module in l:
            break
        out.append(l)
    return b"".join(out) + b"MODULE *" + module + b"\n" + lines + b"END " + module + b"\n"


def record(payload):
    return struct.pack("<i", len(payload)) + payload + struct.pack("<i", len(payload))


def run_eval(fixture, section):
    """The files vqeval leaves after the section on a fixture."""
    d = tempfile.mkdtemp()
    for f in os.listdir(os.path.join(fix, "properties", fixture)):
        if not f.endswith(".sh"):
            shutil.copy(os.path.join(fix, "properties", fixture, f), d)
    mas = read(d, "vq.mas")
    with open(os.path.join(d, "vq.mas"), "wb") as f:
        f.write(with_section(mas, b"VQEVAL", b"SIZE NAT 10\n" + section))
    env = dict(os.environ, VQ_DATADIR=os.path.join(root, "data"))
    subprocess.run([os.path.join(build, "bin", "vqeval")], cwd=d, env=env, check=True, stdout=subprocess.DEVNULL)
    return d


# vqeval: sections on the two small fixtures.
h3 = os.path.join(fix, "properties", "h3")
h2fe = os.path.join(fix, "properties", "h2fe")
for name, d, section in [
        ("h3_point_line", h3, b"PROPERTY *RHO\nPOINT 0 0 0\nLINE H(1) H(2) 5\n"),
        ("h3_cps", h3, b"CPSEARCH BOND RMIN 0.5 1.2\nCPSEARCH RING H(1) H(2) H(3)\nMOLGR\n"),
        ("h3_grids", h3, b"PROPERTY *D2RHO\nMAP ATOMS H(1) H(2) H(3) NPTS 3 STEP 0.2\nCUBE CENTRE 0 0 0 3 0.2\n"),
        ("h3_source", h3, b"PROPERTY *RHO\nSOURCE POINT 0 0 0\nNUCPROP\nMULTMOM\n"),
        ("h2fe_dpop", h2fe, b"SELECT LMAX 4 *NUMDX\nPROPERTY *EF\nPOINT 0.37 0 0\nD-POP use *Pv *P00\nEPFG\n"),
        ("h2fe_group", h2fe, b"GROUP H(1) H(2)\nDIPOLE CMASS\nOMIT 3\nVECPLOT\n")]:
    seed("eval", name, with_section(read(d, "vq.mas"), b"VQEVAL", b"SIZE NAT 10\n" + section),
         no_comments(read(d, "vq.inp")))

# vq.cov: four parameters of Fe(1) (as the properties tests write it), and
# one without its last records.
n = 4
upper = [0.01, 0.002, 0.001, 0.0005, 0.004, 0.0003, 0.0001, 0.0009, 0.0002, 0.0016]
cov = (record(struct.pack("<if", n, 1.25)) + record(struct.pack("<%df" % len(upper), *upper)) +
       record(struct.pack("<4i", 3, 3, 3, 3)) + record(struct.pack("<4i", 35, 36, 40, 52)) +
       record(struct.pack("<4i", 1, 1, 1, 1)))
seed("evalcov", "fe4", cov)
seed("evalcov", "fe4_cut", cov[:60])

# CUBE HIRSHF: grids of the triangle and of one atom of it.
d = run_eval("h3", b"PROPERTY *RHO\nCUBE CENTRE 0 0 0 4 0.5\n")
cry = read(d, "vq_rho.grd")
d = run_eval("h3", b"GROUP H(1)\nPROPERTY *RHO\nCUBE CENTRE 0 0 0 4 0.5\n")
mol = read(d, "vq_rho.grd")
seed("evalgrid", "h3", mol, cry)
seed("evalgrid", "same", cry, cry)

# CPSEARCH START: the list of a bond search.
d = run_eval("h3", b"CPSEARCH BOND RMIN 0.5 1.2\nCPSEARCH RING H(1) H(2) H(3)\n")
seed("evalcps", "h3", read(d, "vq.cps"))

# vqrsd: the thpp master file and parameter file with the first 80 records
# of its Fourier file, and a 5 A cube with two reflections.
thpp = os.path.join(fix, "maps", "rsd", "thpp")
seed("rsd", "thpp", no_comments(read(thpp, "vq.mas")), read(thpp, "vq.res"), read(thpp, "vq.fou")[:48 * 80])
fou = b"".join(record(struct.pack("<3i7f", *hkl, *v)) for hkl, v in
               [((0, 0, 0), (100, 0, 0, 0, 0, 0, 0)), ((1, 0, 0), (10, 1, 0, 0, 0, 0, 0))])
seed("rsd", "cube", b"TITLE test\nCELL 5 5 5 90 90 90\n   MODULE *VQRSD\nSELECT *fobs fmod1 fmod2\n"
     b"SELECT gridsize 0.5 *gridf *peakf\nEND VQRSD\n", b"", fou)

# vqwana: the water wavefunction, the Slater-type Molden file, a list file.
wfn = os.path.join(fix, "wavefunction")
hkl = b"0 0 0\n1 0 0\n! comment\n 0 2 1\n-1 1 1\n"
seed("wana", "box", b"TITLE t\n   MODULE VQWAV\nSELECT *HKLIM TITLE water\nUCELL 20\nWFNFL FILE w.wfn\n"
     b"HKLIM HMIN -1 HMAX 1\nEXPORT *VQ *SH *CR NBATCH 4\n   END  VQWAV\n", read(wfn, "h2o.wfn"), b"")
seed("wana", "list", b"TITLE t\n   MODULE VQWAV\nSELECT *HKLIST PRINT 3\nUCELL 8 9 10 90 100 90\n"
     b"WFNFL FILE 'w.wfn'\nHKLIST MAXREF 4 FILE refl.lst\nEXPORT *VQ\n   END  VQWAV\n", read(wfn, "h2o.wfn"), hkl)
seed("wana", "sto", b"TITLE t\n   MODULE VQWAV\nSELECT *RESOL UISO 0.01\nRESOL STLMIN 0.0 STLMAX 0.2\n"
     b"UCELL 8\nWFNFL FILE w.wfn *STO\nEXPORT *SH\n   END  VQWAV\n", read(wfn, "h2sto.molden"), b"")

# vqprb: the round-trip model with sections of each grid mode.
rt = os.path.join(fix, "refine", "roundtrip")
rtmas = no_comments(read(rt, "vq.mas"))
rtinp = read(rt, "vq.inp")
for name, section in [
        ("cryst", b"SELECT atom O2 scale 1.0 orth\nCUMORD *second *third *fourth\nGRID *cryst\n"
                  b"LIMITS xmin -0.5 xmax 0.5 nx 5\nLIMITS ymin -0.5 ymax 0.5 ny 5\nLIMITS zmin -0.5 zmax 0.5 nz 5\n"),
        ("plane", b"SELECT atom O2 *ANG\nCUMORD *second *third\nGRID *3-POI\nATOM label C1\nATOM xyz 0.1 0.7 0.2\n"
                  b"LIMITS nx 6 ny 6\n")]:
    seed("prb", name, rtmas + b"   MODULE VQPRB\n" + section + b"   END  VQPRB\n", rtinp)

# vqmod1: the three frequency outputs.
th = os.path.join(fix, "thermal")
for name, section in [("water_g09", b"SELECT temp 100. scale 1.\nMODES *all frqmin 0. frqmax 1500.\n"),
                      ("co2_g98", b"SELECT temp 300. linear\nMODES include 1 2 3\n"),
                      ("rtrip_g09", b"SELECT temp 150.\nMODES exclude 2\n")]:
    seed("mod1", name, b"TITLE t\nCELL 10 10 10 90 90 90\n   MODULE VQMOD\n" + section +
         b"DATAFILE *gaussian g.out orient *standard input\n   END  VQMOD\n", read(th, name + ".out"))

# vqmod2: the round-trip model and its calculated tensors.
seed("mod2", "rtrip", read(th, "rtrip_mod2.inp"), rtinp, rtmas)
seed("mod2", "triclinic", read(th, "triclinic_mod2.inp"), rtinp, rtmas.replace(b"90.0 90.0 90.0", b"80.0 105.0 95.0"))

# vqwgts: the thpp refinement with its first 60 reflections, and its CIF
# counting the reflections of them it used.
ct = os.path.join(fix, "companions", "thpp")
fco = read(ct, "vq.fco").splitlines(True)
start = next(i for i, l in enumerate(fco) if b"_refln_VQ_refine_code" in l) + 1
used = sum(1 for l in fco[start:start + 60] if l.split()[-1:] == [b"0"])
cif = re.sub(rb"_refine_ls_number_reflns +\d+", b"_refine_ls_number_reflns %d" % used, read(ct, "vq_fit.cif"))
seed("wgts", "thpp", b"".join(fco[:start + 60]), no_comments(read(ct, "vq.mas")), read(ct, "vq.res"), cif)

# vqplist: parameter files of several kinds.
seed("plist", "rtrip", rtinp)
seed("plist", "thpp", read(ct, "vq.res"))
seed("plist", "h2fe", no_comments(read(h2fe, "vq.inp")))

# vqrpt: the request list and the sources of the archive tests.
rp = os.path.join(fix, "companions", "rpt")
seed("rpt", "rpt", read(rp, "request.dat"), read(rp, "vq_fit.cif"), read(rp, "vq_dat.cif"))
seed("rpt", "data", read(root, "data", "request.dat"), read(rp, "vq_fit.cif"), read(rp, "vq_dis.cif"))

# vqchain: the master file with its KEY table, vq.inp and a result.
seed("chain", "rtrip", rtmas, rtinp, read(rt, "vq_true.inp"))
seed("chain", "thpp", no_comments(read(ct, "vq.mas")), read(ct, "vq.res"), read(ct, "vq.res"))

# vqset: the files of a set-up chain on the round-trip model (vqnefa's are
# the engine's with their KEY table), a statistics listing and the reports.
sta = (b" Number of unique reflections          :     1234\n"
       b" Unique reflections with sin(th)/l < 0.25 :   56\n Maximum sin(theta)/lambda : 1.05\n"
       b" No duplicate reflections found\n")
warning = b" * * * WARNING: a note\n       its second line\n * * * COMMENT: another\n"
seed("setfront", "rtrip", rtmas, rtinp, rtmas, rtinp, b"RESET  1  O1 H1\nRESET  2       C1 N1\n", sta,
     b"", warning, b"C1A\nCL2\n", b"  1234 reflections read\n", b" RTRIP     F^2 NDAT  7\n", head=b"\0")
seed("setfront", "error", rtmas, rtinp, b"", b"", b"", b"", b" * * * FATAL: stop\n", b"", b"", b"", b"", head=b"\1")

# vqvcif: the CIF fixtures.
for f in ["mpole.cif", "mpole.fcf", "refl.fcf"]:
    seed("vcif", f, read(fix, "setup", f))
for f in sorted(os.listdir(os.path.join(fix, "cif"))):
    if os.path.getsize(os.path.join(fix, "cif", f)) < 8192:
        seed("vcif", f, read(fix, "cif", f))
