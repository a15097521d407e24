#!/bin/sh
# vqrsd on a 20 A cubic cell at 0.1 A (200^3 grid points), P2_1/c, 545 991
# Fourier records, grid file on: stage times (the listing at
# verbosity 2) and peak memory; then FFTW and numpy on the same grid in the
# same run.
#   bench/maps/run_rsd_bench.sh <build-dir> [a = 20] [step = 0.1]
# (configure the build with -DVQ_BUILD_BENCH=ON)
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
a=${2:-20}
step=${3:-0.1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_rsd_gen" "$work" "$a" "$step"
cd "$work"
VQ_DATADIR="$here/../../data" VQ_VERBOSE_LEVEL=2 /usr/bin/time -v "$build/bin/vqrsd" BENCH > screen.txt 2> time.txt
grep -E "Function values" screen.txt
grep -E "Elapsed \(wall|Maximum resident|User time|System time" time.txt
sed -n '/in Fourier map/p; /reflections have been expanded/p; /CPU seconds of the map/,/search/p' vq_rsd.out
ls -l vq_rsd.grd | awk '{ printf "vq_rsd.grd %.1f MB\n", $5 / 1e6 }'
n=$(awk '/in Fourier map/ { print $4 }' vq_rsd.out)
rm -f vq_rsd.grd
"$build/bin/bench_rsd_fftw" "$n"
/usr/bin/python3 - "$n" <<'PY'
import resource, sys, time
import numpy as np
n = int(sys.argv[1])
rng = np.random.default_rng(1)
half = rng.standard_normal((n, n, n // 2 + 1)) + 1j * rng.standard_normal((n, n, n // 2 + 1))
best = 1e30
for _ in range(3):
    t0 = time.process_time()
    np.fft.irfftn(half, s=(n, n, n))
    best = min(best, time.process_time() - t0)
print("numpy %s irfftn %d^3: %.3f s CPU (best of 3), peak resident memory %.1f MiB"
      % (np.__version__, n, best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
PY
