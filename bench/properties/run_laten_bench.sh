#!/usr/bin/env bash
# LATEN and DFTENERG benchmark: the whole program (vqeval under
# /usr/bin/time -v) on thpp's refined model, 18 atoms per molecule:
#   - LATEN by atomic multipoles to Rmax 20 and 30 A (all copies of the
#     molecule in P21/n within the range, one pair each);
#   - DFTENERG on the template's grid (Gauss-Chebyshev, 50 x 194 points,
#     stockholder cells), on one thread and on $THREADS threads (default 4).
# Builds vqeval into build-bench/ (Release).
#
#   bench/properties/run_laten_bench.sh            from the top of the source tree
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
threads="${THREADS:-4}"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target vqeval > /dev/null
export VQ_DATADIR="${VQ_DATADIR:-$top/data}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
section() {  # the thpp master file with the given lines as its VQEVAL instructions
  awk -v lines="$1" '
    /MODULE \*?VQEVAL/ { print; inside = 1; next }
    inside && /^ *SIZE/ { print; next }
    inside && /^ *END/ { n = split(lines, l, ";"); for (i = 1; i <= n; ++i) print l[i]; inside = 0; print; next }
    inside { next }
    { print }' "$top/tests/fixtures/properties/thpp/vq.mas" > "$work/vq.mas"
}
cp "$top/tests/fixtures/properties/thpp/vq.res" "$work/"
cd "$work"
for rmax in 20 30; do
  section "LATEN frag1 1 -18 *neutral;LATEN radii 0. $rmax.;LATEN EP *aMM mMM EPMM rCrit1 4. rCrit2 15."
  echo "vqeval, LATEN aMM, thpp, Rmax $rmax A:"
  /usr/bin/time -v "$build/bin/vqeval" > screen.txt 2> time.txt
  grep -a "Molecule-molecule" vq_eval.out
  grep -E "Elapsed \(wall|Maximum resident|User time" time.txt
done
section "QUADINT iqt 2 Nrad 50 Nang 194 Becke *Stock;DFTENERG *run rCrit 1.D-04"
for t in 1 "$threads"; do
  echo "vqeval, DFTENERG, thpp (18 atoms), 50 x 194 points, OMP_NUM_THREADS=$t:"
  OMP_NUM_THREADS="$t" /usr/bin/time -v "$build/bin/vqeval" > screen.txt 2> time.txt
  grep -E "Elapsed \(wall|Maximum resident|User time" time.txt
  grep -av "Elapsed CPU time" vq_eval.out > "listing.$t"
done
cmp -s listing.1 "listing.$threads" && echo "listings identical" || echo "listings DIFFER"
