#!/bin/bash
# One vqfit cycle of gen100 and of gen30 split into its parts, beside dsyrk
# and dsyevd of the same sizes on 1 and 8 threads (bench_refine_parts), and
# the whole one-cycle run of vqfit (wall time and peak memory from
# /usr/bin/time -v; "the rest" = that run less the cycle's parts: input
# stage, final structure-factor pass, files); then thpp, three cycles of
# vqfit, the best of three runs.
#   gen100: 100 atoms (C, N, O, H), multipoles to l = 4, 3 279 parameters,
#           200 000 reflections (as run_thread_bench.sh);
#   gen30:  30 atoms, 984 parameters, 50 000 reflections.
#   bench/refine/run_parts_bench.sh <build-dir> [set-ups, default "gen100 gen30 thpp"]
# The threads are the program's defaults (all cores) unless OMP_NUM_THREADS /
# OPENBLAS_NUM_THREADS are set.  The load average is printed with every
# figure: on a shared machine the wall times of threaded parts follow it.
set -eo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
sets=${2:-gen100 gen30 thpp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data"
. "$here/multipole_setup.sh"

whole_run() {  # <cid>: one vqfit run in a copy of the set-up
  rm -rf "$work/run"
  cp -r . "$work/run"
  (cd "$work/run" && /usr/bin/time -v "$build/bin/vqfit" "$1" > screen.txt 2> time.txt) ||
    { cat "$work/run/screen.txt" "$work/run/time.txt"; exit 1; }
  grep -E 'Elapsed \(wall|Maximum resident' "$work/run/time.txt"
  grep -E '^ \| ' "$work/run/vq_fit.out"
}

for s in $sets; do
  mkdir -p "$work/$s"
  cd "$work/$s"
  case $s in
    gen100) multipole_setup "$build" 100 200000 1.30 ;;
    gen30) multipole_setup "$build" 30 50000 0.81 ;;
    thpp)
      cp "$top/tests/fixtures/thpp/thpp.ins" shelx.ins
      cp "$top/tests/fixtures/thpp/thpp.hkl" shelx.hkl
      "$build/bin/vqseteng" THPP shelx > setup.txt 2>&1 || { cat ERROR; exit 1; }
      sed -i 's/cycle -10/cycle 3/' vq.mas
      for i in 1 2 3; do
        echo "== thpp, vqfit 3 cycles, run $i (load: $(cut -d' ' -f1-3 /proc/loadavg))"
        whole_run THPP
      done
      continue ;;
    *) echo "unknown set-up $s"; exit 1 ;;
  esac
  echo "== $s: the cycle's parts (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  "$build/bin/bench_refine_parts" BENCH 2> parts.err | tee parts.txt || { cat parts.err; exit 1; }
  echo "== $s: vqfit, one cycle (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  whole_run BENCH | tee whole.txt
  total=$(awk '/Elapsed \(wall/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = 60 * s + t[i]; print s }' whole.txt)
  parts=$(awk '/sum of the cycle/ { print $NF }' parts.txt)
  awk -v t="$total" -v p="$parts" 'BEGIN { printf "  the rest (vqfit run %.2f s less the parts %.2f s): %.2f s\n", t, p, t - p }'
done
