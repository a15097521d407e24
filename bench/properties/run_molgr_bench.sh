#!/usr/bin/env bash
# MOLGR benchmark: vqeval's molecular graph at level 2 (the pair search, a
# Newton search from the centroid of every atom triad, the bond paths, the
# Poincare-Hopf checks) on thpp's refined model (the shipped example's, as in
# tests/fixtures/properties/thpp) in a cluster of five molecules: the
# molecule and the four images nearest to it, made by APPLY, 90 atoms.  The
# whole program under /usr/bin/time -v on one thread and on all threads
# (nproc, or $THREADS); the listings, critical-point lists and path files of
# the two runs are compared.  Builds vqeval into build-bench/ (Release).
#
#   bench/properties/run_molgr_bench.sh            from the top of the source tree
#
# MOLECULES=n (1 to 5) keeps the first n molecules (18 n atoms).
# BASE_BIN=dir times the vqeval of dir, an older build, on one thread too,
# and compares its files with this build's.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
threads="${THREADS:-$(nproc)}"
molecules="${MOLECULES:-5}"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j3 --target vqeval > /dev/null
export VQ_DATADIR="${VQ_DATADIR:-$top/data}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The images of the whole asymmetric unit by the space group's operators
# (P2_1/n: 2 = 1/2-x,1/2+y,1/2-z, 3 = -x,-y,-z) and a lattice translation,
# nearest first: their closest contacts to the molecule are 2.97, 3.16,
# 3.28 and 3.38 A.
images=("APPLY SYMM 2 TRANSLATIONS 0 0 0 ALL" "APPLY SYMM 2 TRANSLATIONS 0 0 -1 ALL"
        "APPLY SYMM 3 TRANSLATIONS 0 1 0 ALL" "APPLY SYMM 3 TRANSLATIONS 1 1 0 ALL")
{
  echo "SIZE NAT 100"
  for ((k = 1; k < molecules; ++k)); do echo "${images[k - 1]}"; done
  echo "PROPERTY *rho"
  echo "MOLGR    *auto level 2 rmin 0.8 rmax 3.5"
} > "$work/section"
awk 'NR == FNR { section = section $0 "\n"; next }
     /MODULE VQEVAL/ { print; printf "%s", section; inside = 1; next }
     inside && /^ *END/ { inside = 0 }
     inside { next }
     { print }' "$work/section" "$top/tests/fixtures/properties/thpp/vq.mas" > "$work/vq.mas"

# One run in directory $1 with the vqeval of directory $2 on $3 threads.
run() {
  mkdir -p "$work/$1"
  cp "$work/vq.mas" "$top/tests/fixtures/properties/thpp/vq.res" "$work/$1/"
  (cd "$work/$1" && OMP_NUM_THREADS="$3" /usr/bin/time -v "$2/vqeval" THPP > screen.txt 2> time.txt)
  echo "vqeval $2, thpp cluster of $molecules molecules ($((18 * molecules)) atoms), MOLGR level 2, OMP_NUM_THREADS=$3:"
  grep -E "Elapsed \(wall|Maximum resident|User time" "$work/$1/time.txt"
  grep -a -m1 "atom triads will be searched" "$work/$1/screen.txt"
  grep -a "Topology check" "$work/$1/screen.txt" | tail -1
}
# The files of runs $1 and $2 (the listing without its time).
same() {
  local f ok=1
  for f in vq_eval.out vq_rho.cps vq.pth; do
    cmp -s <(grep -av "Elapsed CPU time" "$work/$1/$f") <(grep -av "Elapsed CPU time" "$work/$2/$f") || ok=0
  done
  if ((ok)); then echo "$1 and $2: listings, critical-point lists and path files identical"; else
    echo "$1 and $2: the files DIFFER"; fi
}

run one "$build/bin" 1
run all "$build/bin" "$threads"
same one all
if [ -n "${BASE_BIN:-}" ]; then
  run base "$BASE_BIN" 1
  same base one
fi
