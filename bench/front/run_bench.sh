#!/bin/sh
# vqano started once per element for Z = 1..92 at Ag K-alpha (0.5594 A), as
# the set-up engine starts it (one process per call); beside it gemmi's
# cromer_liberman for the same 92 elements in one Python process.
#   bench/front/run_bench.sh <build-dir>
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$here/../../data"
cd "$work"
symbols="H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr
Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta
W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U"
cat > all.sh <<EOS
for e in $(echo $symbols); do "$build/bin/vqano" \$e 0.5594; cat vqano.out >> all.out; done
EOS
echo "== vqano, 92 processes"
/usr/bin/time -v sh all.sh 2> time.txt
grep -E 'Elapsed \(wall|Maximum resident' time.txt
wc -l < all.out
echo "== gemmi.cromer_liberman, 92 elements in one process"
/usr/bin/time -v /usr/bin/python3 -c "
import gemmi
for z in range(1, 93): gemmi.cromer_liberman(z=z, energy=gemmi.hc / 0.5594)" 2> time.txt
grep -E 'Elapsed \(wall|Maximum resident' time.txt
uptime
