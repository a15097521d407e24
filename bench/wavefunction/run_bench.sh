#!/bin/sh
# Reflections per second of vqwana: water and n-hexane (20 atoms), RHF/6-31G*
# with Cartesian d functions (tests/fixtures/wavefunction), on the unique
# reflections of a resolution shell, and in the same run the numpy
# Gauss-Hermite sum of the tests' reference script on the water primitives
# for a few reflections (an unoptimised peer: every primitive pair, 120
# points per axis).  Best of three runs; CPU seconds (user + system) of
# the whole run, reading and set-up included.
#
#   bench/wavefunction/run_bench.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
fix=$root/tests/fixtures/wavefunction
export VQ_DATADIR=$root/data VQ_VERBOSE_LEVEL=-1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # wfn cell stlmax
  cp "$fix/$1" .
  cat > vq.mas <<MAS
   MODULE VQWAV
SELECT *RESOL PRINT 0
RESOL STLMIN 0 STLMAX $3
UCELL $2
WFNFL FILE $1
EXPORT *VQ
   END  VQWAV
MAS
  best=
  for i in 1 2 3; do
    t=$(/usr/bin/python3 -c "import os,sys,resource; pid=os.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])
_, st, ru = os.wait4(pid, 0)
print('%.3f' % (ru.ru_utime + ru.ru_stime))" "$build/bin/vqwana")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  n=$(($(wc -l < vq_phased.hkl) - 1))
  echo "$1  cell $2 A  s <= $3: $n reflections in $best s CPU: $(echo "scale=0; $n / $best" | bc) reflections/s"
}

run h2o.wfn 10 1.0
run hexane.wfn 15 0.6
ROOT=$root /usr/bin/python3 - "$fix/h2o.wfn" <<'PY'
import importlib.util, os, sys, time
spec = importlib.util.spec_from_file_location("ref", os.path.join(os.environ["ROOT"], "tests/wavefunction/make_reference.py"))
ref = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ref)
w = ref.read_wfn(sys.argv[1])
hkls = [(1, 0, 0), (2, -1, 3), (5, 4, -2)]
t = time.process_time()
ref.structure_factors(w, 10.0, hkls)
dt = time.process_time() - t
print("numpy Gauss-Hermite sum, h2o.wfn: %d reflections in %.2f s CPU: %.2f reflections/s" % (len(hkls), dt, len(hkls) / dt))
PY
