#!/usr/bin/python3
"""The trajectory plot of the H3 triangle measured by Ghostscript.

Runs the built vqeval (build/bin) with the TRAJPLT section of the test on
the h3 fixture and Ghostscript's bbox device (Debian ghostscript) on the
rho_traj.ps it writes: ps_reference.txt holds the bounding box the file
declares and the box of everything Ghostscript finds drawn.  The test checks
that the file written now declares the same box and that the drawing lies
inside it.
"""
import os
import re
import shutil
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.normpath(os.path.join(here, "..", "..", ".."))
fixture = os.path.join(top, "tests", "fixtures", "properties", "h3")
SECTION = ("PROPERTY *RHO\nTRAJPLT origin atom H(1)\nTRAJPLT xaxis atom H(2) -1.0 1.5\n"
           "TRAJPLT yaxis atom H(3) -0.5 1.5\nTRAJPLT params 0.1 0.05 0.08 0.3\nTRAJPLT *plot 4 *zcut 0.3\n")

work = tempfile.mkdtemp()
for f in ("vq.mas", "vq.inp"):
    shutil.copy(os.path.join(fixture, f), work)
path = os.path.join(work, "vq.mas")
text = open(path).read().replace("SIZE NAT 10\n", "SIZE NAT 10\n" + SECTION)
open(path, "w").write(text)
env = dict(os.environ, VQ_DATADIR=os.path.join(top, "data"))
subprocess.run([os.path.join(top, "build", "bin", "vqeval")], cwd=work, env=env, check=True,
               stdout=subprocess.DEVNULL)
ps = open(os.path.join(work, "rho_traj.ps")).read()
declared = re.search(r"^%%BoundingBox:\s+(.*)$", ps, re.M).group(1).split()
gs = subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", "rho_traj.ps"], cwd=work,
                    capture_output=True, text=True)
found = re.search(r"%%HiResBoundingBox:\s+(.*)", gs.stderr + gs.stdout).group(1).split()
version = subprocess.run(["gs", "--version"], capture_output=True, text=True).stdout.strip()
shutil.rmtree(work)
with open(os.path.join(here, "ps_reference.txt"), "w") as f:
    f.write("# rho_traj.ps of the H3 TRAJPLT test and Ghostscript %s's bbox device (make_ps_reference.py)\n"
            % version)
    f.write("DECLARED %s\n" % " ".join(declared))
    f.write("DRAWN %s\n" % " ".join(found))
print("declared", declared, "drawn", found)
