#!/bin/sh
# thpp refined by vqfit with the model and the reflections of
# bench/thpp_smtbx.py (its output: bench/thpp_smtbx.out), for the comparison
# in bench/refine/README.md:
#   - vqseteng's set-up of tests/fixtures/thpp/thpp.ins with the merged
#     reflections bench/thpp_merged.hkl (written by thpp_smtbx.py);
#   - spherical atoms, x y z and U of every atom (U isotropic for N3 and C3),
#     one scale factor, as the set-up writes the KEY table;
#   - C(3) shares site and U with N(3) (CON cards), occupancies fixed;
#   - N(3) and C(3) isotropic (TP 1) in the atom table, as in the SHELX model
#     and the parameter file: the set-up proposes TP 2 there, and vqfit then
#     takes their U as U11 of an anisotropic tensor with U22 = U33 = 0;
#   - refinement on F^2, w = 1/[sigma^2(Fo^2) + (0.1 P)^2], the instruction
#     file's WGHT 0.1; reflections with Fo^2 < 0 rejected (the SKIP card);
#   - ncycles cycles (default 10).
#   bench/thpp_compare.sh <build-dir> [ncycles] [keep-dir]
set -e
build=$(cd "$1" && pwd)
ncycles=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
if [ -n "$3" ]; then
  mkdir -p "$3"
  work=$(cd "$3" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
export VQ_DATADIR="$top/data"
cd "$work"
rm -f vq.* vq_* ERROR WARNING
cp "$top/tests/fixtures/thpp/thpp.ins" shelx.ins
cp "$here/thpp_merged.hkl" shelx.hkl
"$build/bin/vqseteng" THPP shelx > setup.txt 2>&1 || { cat setup.txt ERROR 2>/dev/null; exit 1; }
# N(3) is atom 4 and C(3) atom 18 of the set-up's atom table.
n3=$(awk '/^ATOM +ATOM0/ { a = 1; next } a && /^END ATOM/ { exit } a { n++; if ($1 == "N(3)") print n }' vq.mas)
c3=$(awk '/^ATOM +ATOM0/ { a = 1; next } a && /^END ATOM/ { exit } a { n++; if ($1 == "C(3)") print n }' vq.mas)
awk -v nc="$ncycles" -v n3="$n3" -v c3="$c3" '
  /^SELECT +cycle/ { sub(/cycle +-?[0-9]+/, "cycle " nc) }
  /^SELECT +\*model/ { sub(/based_on F /, "based_on F^2 ") }
  /^WEIGHT / { $0 = "WEIGHT   0.1 .0 .0 .0 .0 0.333333" }
  /^ATOM +ATOM0/ { atom = 1 }
  /^END ATOM/ { atom = 0 }
  atom && ($1 == "N(3)" || $1 == "C(3)") { sub(/ R   2 /, " R   1 ") }
  /^!CON / { print
    split("X Y Z U11", p, " ")
    for (i = 1; i <= 4; i++) printf "CON      1 %s/%d -1 %s/%d = 0\n", p[i], n3, p[i], c3
    next }
  { print }' vq.mas > vq.mas.new
mv vq.mas.new vq.mas
sed -n '/MODULE \*VQFIT/,/END VQFIT/p' vq.mas | grep -E '^(SELECT|WEIGHT|SKIP|CON|N\(3\)|C\(3\)) ' 
echo "== vqfit THPP, $ncycles cycles"
status=0
/usr/bin/time -v "$build/bin/vqfit" THPP > screen.txt 2> time.txt || status=$?
cat screen.txt
echo "exit status $status"
grep -E 'Elapsed \(wall|Maximum resident|User time' time.txt
grep -E 'Reflections stored' vq_fit.out || true
sed -n '/Time statistics/,/Total program/p' vq_fit.out
# R1, wR2 and the goodness of fit of the final pass from vq.fco (the
# reflections with refine code 0), defined as in thpp_smtbx.py:
# R1 = sum|Fo - Fc| / sum Fo, wR2 = sqrt(sum w (Fo^2 - Fc^2)^2 / sum w Fo^4),
# GoF = sqrt(sum w (Fo^2 - Fc^2)^2 / (n - p)), w = 1/[sigma^2 + (0.1 P)^2],
# P = (max(Fo^2, 0) + 2 Fc^2) / 3; p the parameters less the CON cards.
# (spherical atoms: the XYZ and U2 columns of the KEY table and SCALE)
np=$(awk '/^KEY / { k = 1; next } /^END KEY/ { k = 0 }
  k && $1 == "SCALE" { n += gsub(/1/, "", $2) }
  k && $1 ~ /\(/ { n += gsub(/1/, "", $2) + gsub(/1/, "", $3) } END { print n }' vq.mas)
ncon=$(grep -c '^CON ' vq.mas)
awk -v p=$((np - ncon)) '
  /^loop_/ { loop = 1 }
  loop && NF == 8 && $1 ~ /^-?[0-9]+$/ && $8 == 0 {
    fc2 = $4; fo2 = $5; s = $6
    P = ((fo2 > 0 ? fo2 : 0) + 2 * fc2) / 3
    w = 1 / (s * s + (0.1 * P) ^ 2)
    d = fo2 - fc2
    fo = fo2 > 0 ? sqrt(fo2) : 0; e = fo - sqrt(fc2)
    r1n += e < 0 ? -e : e; r1d += fo; wn += w * d * d; wd += w * fo2 * fo2; n++ }
  END { printf "final pass (vq.fco): R1 = %.5f  wR2 = %.5f  GoF = %.4f  n = %d  p = %d\n",
        r1n / r1d, sqrt(wn / wd), sqrt(wn / (n - p)), n, p }' vq.fco
# vqfit's own figures (R{F} is R1, Rw{F^2} wR2, GOFw the goodness of fit)
grep -A4 'Residuals after final cycle' vq_fit.out | tail -3
