#!/bin/sh
# vqbas ATBP on thpp's refined model: the basins of all 18 unique atoms in
# one run (path-traced surface, IZFS, 32 x 24 rays, precision 1e-3 bohr, 30
# neighbours, 120 radial points in the beta sphere), once on one thread and
# once on THREADS threads (default: every core the process may use).  For
# each run: CPU and wall time and peak memory (/usr/bin/time), the points
# the evaluator computed and F(1)'s population and volume.  Then the two
# runs compared: the listing without its CPU-time lines, the 18 ray files,
# fort.96 and fort.98 must be the same byte for byte.
#
# With REF_BIN naming the vqbas of another build (an older one), that
# program integrates the same atoms in one run of its own (one thread) and
# every value of the result listings is compared with the one-thread run
# (largest relative difference; the ray files byte for byte).
#   bench/topology/run_atbp_bench.sh <build-dir> [threads]
set -e
build=$(cd "$1" && pwd)
threads=${2:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../tests/fixtures/properties/thpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data" OPENBLAS_NUM_THREADS=1

# The run directory $1 with thpp's VQBAS section replaced by the basin lines.
setup() {
  mkdir -p "$1"
  cp "$fixtures/vq.res" "$1/"
  awk '
    !inside && ($2 == "VQBAS" || $2 == "*VQBAS") {
      inside = 1
      print "MODULE VQBAS"; print "SIZE napl 2000"; print "CGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5"
      print "ATBP Spheres F(1) 0.2"
      print "ATBP *atoms ALL iZFS nvi 30 IRsur 0 *IRSav Rest Debug Phi 32 Th 24 Rad 120 Accur 1.D-3"
      next
    }
    inside && $1 ~ /^END/ { inside = 0 }
    !inside { print }
  ' "$fixtures/vq.mas" > "$1/vq.mas"
}

# Runs the program $2 in directory $1 on $3 threads and reports.
run() {
  setup "$1"
  (cd "$1" && OMP_NUM_THREADS=$3 /usr/bin/time -v "$2" vqbas.out > /dev/null 2> time.txt)
  echo "== $3 thread(s): $1"
  awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} /Elapsed \(wall/ {w = $2} /Maximum resident/ {m = $2}
              END {printf "   CPU %.1f s (user %.1f, system %.1f), wall %s, peak %.0f MB\n", u + s, u, s, w, m / 1024}' \
    "$1/time.txt"
  awk '/POINTS EVALUATED FOR THIS ATOM/ {n += $NF; a++} END {printf "   %d atoms, %d points evaluated\n", a, n}' \
    "$1/vqbas.out"
  awk '/UNIQUE ATOM TO BE INTEGRATED/ {f = ($NF == "F(1)")} f && $1 ~ /^(N|Q|L|V001|VTOT)$/ {printf "   F(1) %s = %s\n", $1, $2}' \
    "$1/vqbas.out" | head -5
  # On one thread the CPU lines after each atom give its cost.
  [ "$3" = 1 ] && awk '/UNIQUE ATOM TO BE INTEGRATED/ {atom = $NF}
                       / ATBP CPU/ {cpu = $NF - last; last = $NF}
                       /POINTS EVALUATED FOR THIS ATOM/ {printf "   %-6s %9d points %7.1f s CPU\n", atom, $NF, cpu}' \
    "$1/vqbas.out"
  return 0
}

echo "machine: $(getconf _NPROCESSORS_ONLN) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
run "$work/one" "$build/bin/vqbas" 1
run "$work/many" "$build/bin/vqbas" "$threads"
uptime

same=yes
for f in fort.96 fort.98 $(cd "$work/one" && ls ./*_vqbas.rays); do
  cmp -s "$work/one/$f" "$work/many/$f" || { echo "   $f differs"; same=no; }
done
grep -a -v -e ' CPU ' -e 'Elapsed CPU time' "$work/one/vqbas.out" > "$work/one.txt"
grep -a -v -e ' CPU ' -e 'Elapsed CPU time' "$work/many/vqbas.out" > "$work/many.txt"
cmp -s "$work/one.txt" "$work/many.txt" || { echo "   the listings differ"; same=no; }
echo "1 and $threads threads give the same listing, ray files, fort.96 and fort.98: $same"

if [ -n "$REF_BIN" ]; then
  run "$work/ref" "$REF_BIN" 1
  python3 - "$work/one" "$work/ref" <<'END_OF_SCRIPT'
import re, sys
value = re.compile(r'^     (.{10}) +(-?\d\.\d{14}E[+-]\d\d)$')
def atoms(path):
    out = []
    for line in open(path, encoding='latin-1'):
        line = line.rstrip('\n')
        if 'UNIQUE ATOM TO BE INTEGRATED' in line:
            out.append((line.split(':')[-1].strip(), []))
        m = value.match(line)
        if m and out:
            out[-1][1].append((m.group(1).strip(), float(m.group(2))))
    return out
new, ref = atoms(sys.argv[1] + '/vqbas.out'), atoms(sys.argv[2] + '/vqbas.out')
assert [a for a, _ in new] == [a for a, _ in ref], 'not the same atoms'
worst, where, count = 0.0, '', 0
for (atom, vn), (_, vr) in zip(new, ref):
    assert [k for k, _ in vn] == [k for k, _ in vr], atom
    for (key, x), (_, y) in zip(vn, vr):
        count += 1
        d = abs(x - y) / abs(y) if y != 0 else abs(x)
        if d > worst:
            worst, where = d, f'{atom} {key}'
print(f'   against REF_BIN: {count} values of {len(new)} atoms, largest relative difference {worst:.3g} {where}')
END_OF_SCRIPT
  for f in $(cd "$work/one" && ls ./*_vqbas.rays); do
    cmp -s "$work/one/$f" "$work/ref/$f" || echo "   $f differs from REF_BIN's"
  done
fi
