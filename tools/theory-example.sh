#!/usr/bin/env bash
# The whole suite on theoretical data, the test a multipole program must pass
# before its results on measured data can be trusted: structure factors of a
# molecule computed from its wavefunction, a multipole model refined against
# them, and the model's properties set beside the wavefunction's own.
#
# The molecule is one of examples/ (--molecule NAME; urea by default): its
# folder holds the wavefunction (an AIMPAC .wfn file), the NWChem input and
# output (NWChem's own dipole moment and Mulliken populations) and
# molecule.sh, which names them, gives the cubic cell and may change what
# the set-up proposes (local symmetry, the keys of the multipoles). Urea at
# its crystal geometry and HOCl are there. The chain:
#   1. vqwana: static structure factors of the molecule in a cubic cell (8 A
#      for both) to sin(theta)/lambda 1.1 (the start file vq_set.inp and
#      shelx.hkl); vqwnum computes the low-order ones again by quadrature, as
#      a check.
#   2. vqset: the set-up from the start file and shelx.hkl. The bonds of the
#      molecule are taken from its geometry (pairs closer than 1.25 times the
#      sum of their covalent radii); the searches of steps 5 and 6 look for
#      the critical point of every one of them, however long.
#   3. vqfit in stages: spherical atoms (scale only), kappa (valence
#      populations and kappa per atom type), multipoles (hexadecapoles on the
#      heavier atoms, dipole and quadrupole on H, the keys that molecule.sh or
#      else the set-up gives) with kappa fixed, then everything with kappa
#      and kappa' per atom type. Positions and displacements stay fixed: the
#      data are static and the positions are the wavefunction's.
#   4. vqrsd: the residual density after the spherical-atom and after the
#      multipole refinement.
#   5. vqeval: the molecular dipole moment and the bond critical points of the
#      refined model; the wavefunction's density and Laplacian at the same
#      points (tools/wfn_density.py, an evaluation of the .wfn file of its
#      own).
#   6. vqbas: the bond critical points again, now in the periodic density of
#      the crystal (the model expanded by the cell's symmetry into a block of
#      cells).
#   7. Atomic basin charges of the model, by two programs: vqeval RUREDA
#      (rays from each nucleus of the molecule) and vqbas ATBP (gradient
#      paths in the crystal, every atom in one run).
# It ends by printing one table of the figures.
#
#   tools/theory-example.sh [--quick] [--molecule NAME] [DIR]
# --quick: data to sin(theta)/lambda 0.8, fewer cycles and coarser basin
# grids (the long test's version, about a minute on two cores). NAME is a
# folder of examples/ with a molecule.sh (urea, hocl). DIR (else
# examples/NAME-run of the checkout) is the working directory, made afresh:
# an existing DIR is replaced only when it is empty or holds an earlier run
# of this script. VQ_BIN (default build/bin) names the programs; python3
# runs the density evaluator. The basin integrations run on every core the
# process may use (OMP_NUM_THREADS sets the threads of vqeval and vqbas).
set -euo pipefail
usage="usage: tools/theory-example.sh [--quick] [--molecule NAME] [DIR]"
quick=0
run=
molecule=urea
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --molecule)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      molecule=$2
      shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) run=$1 ;;
  esac
  shift
done
if [ -n "$run" ] && [ "${run#/}" = "$run" ]; then run=$PWD/$run; fi
cd "$(dirname "$0")/.."
top=$PWD
. "$top/tools/example-steps.sh"
export VQ_DATADIR="$top/data"
bin=${VQ_BIN:-$top/build/bin}
case $molecule in
  */* | "" | .*) echo "tools/theory-example.sh: --molecule names a folder of examples/, not a path: $molecule" >&2; exit 2 ;;
esac
moldir=$top/examples/$molecule
if [ ! -f "$moldir/molecule.sh" ]; then
  echo "tools/theory-example.sh: examples/$molecule/molecule.sh does not exist" >&2
  exit 1
fi
mol_local_setup() { :; }
unset -f mol_multipole_keys
. "$moldir/molecule.sh"
for v in mol_header mol_title mol_compound mol_wfn mol_nwchem mol_cell; do
  if [ -z "${!v:-}" ]; then
    echo "tools/theory-example.sh: examples/$molecule/molecule.sh sets no $v" >&2
    exit 1
  fi
done
if ! awk -v a="$mol_cell" 'BEGIN { exit !(a + 0 >= 8.0) }'; then
  echo "tools/theory-example.sh: examples/$molecule/molecule.sh: the cubic cell of $mol_cell A is below the 8 A that the cut-off of 4 A of vqbas needs" >&2
  exit 1
fi
run=${run:-$top/examples/$molecule-run}
marker=.vq-theory-example-run
if [ -d "$run" ] && [ -n "$(ls -A "$run")" ] && [ ! -f "$run/$marker" ]; then
  echo "tools/theory-example.sh: $run exists and holds files of its own; name a new directory" >&2
  exit 1
fi

# The basin integrations: vqeval's rays (Lebedev grid, Gauss-Legendre points
# per ray, march step in A) and vqbas's (phi and theta orders outside and
# inside the beta sphere, radial order inside it).
if ((quick)); then
  stlmax=0.8 cyc_kappa=12 cyc_mult=10 cyc_all=25
  ru_nang=110 ru_nrad=30 ru_step=0.1
  at_phi=16 at_th=12 at_inphi=16 at_inth=12 at_rad=40
else
  stlmax=1.1 cyc_kappa=15 cyc_mult=15 cyc_all=40
  ru_nang=194 ru_nrad=50 ru_step=0.05
  at_phi=32 at_th=24 at_inphi=48 at_inth=32 at_rad=120
fi

# The model line of the refinement: multipole level $1, static, no anomalous
# dispersion, no extinction, on F; $2 cycles, kappa shifts damped by $3.
refine() {
  sed -i -E "s/^SELECT  \*model .*/SELECT  *model $1 0 0 0 based_on F test verbose 1/" vq.mas
  sed -i -E "s/^SELECT  cycle [-0-9]+ dampk [0-9.]+/SELECT  cycle $2 dampk $3/" vq.mas
}
# The population keys (columns 47-76 of the KEY table) of the atoms whose
# labels match the pattern $1.
pop_keys() {
  sed -i -E "/^KEY     XYZ/,/^END KEY/{/^($1) /s/^(.{46}).*/\1$2/}" vq.mas
}
# The keys of every KAPPA row: kappa, then kappa' of l = 0 to 4 (one kappa'
# for all l: KEEP kappa).
kappa_keys() { sed -i -E "/^KEY     XYZ/,/^END KEY/s/^KAPPA .*/KAPPA   $1/" vq.mas; }
# The section $1 of vq.mas (from its MODULE line to its END line) replaced
# by the lines of the file $2.
put_section() {
  awk -v name="$1" 'NR == FNR { section = section $0 "\n"; next }
       $1 == "MODULE" && ($2 == name || $2 == "*" name) { printf "%s", section; skip = 1; found = 1; next }
       skip { if ($1 == "END" && $2 == name) skip = 0; next }
       { print }
       END { if (!found) { print "tools/theory-example.sh: vq.mas has no " name " section" > "/dev/stderr"; exit 1 } }' \
    "$2" vq.mas > vq.mas.new
  mv vq.mas.new vq.mas
}
# The general lines of a VQBAS section: the model expanded into the block of
# cells -0.5 to 1.5 on each axis, the density summed over the atoms within
# 4 A of a point (the molecule's images are at least 8 A apart: the block
# reaches half a cell, 4 A or more, beyond every face).
bas_general() {
  cat <<END_OF_LINES
   MODULE VQBAS
SIZE napl 2000
COMT $1
DEBG symeqv deriv check
TRSH eigenvec 1.0d-10 nr 1.D-08
CGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5
MPAR  rcut 4.0d0  dstep 5.d-3  au iam esp
END_OF_LINES
}
# R{F}, R{F^2}, wR{F^2} and the goodness of fit of the last vqfit run.
r_factors() {
  awk 'function value(key) { match($0, key " *= *[-0-9.]+"); s = substr($0, RSTART, RLENGTH); sub(/.*= */, "", s); return s }
       /Residuals after final cycle/ {f = 1}
       f && /R\{ F \}/ {rf = value("R[{] F [}]")} f && /R\{F\^2\}/ {rf2 = value("R[{]F\\^2[}]"); wr2 = value("Rw[{]F\\^2[}]")}
       f && /GOFw/ {print rf, rf2, wr2, value("GOFw"); exit}' vq_fit.out
}
# Extremes and rms of the residual map (vq_rsd.cif).
residual_map() {
  awk '/_refine_diff_density_max/ {mx = $2} /_refine_diff_density_min/ {mn = $2} /_refine_diff_density_rms/ {rms = $2}
       END {print mx, mn, rms}' vq_rsd.cif
}

# The label of an atom as vq.mas has it, from the way a program prints it:
# vqeval and vqbas print the element in capitals (CL(2) for Cl(2)), the
# start file without parentheses (CL2).
awk_label='function label(s,  e, n) {
  match(s, /^[A-Za-z]+/); e = substr(s, 1, RLENGTH); n = substr(s, RLENGTH + 1)
  if (n !~ /^\(/) n = "(" n ")"
  return toupper(substr(e, 1, 1)) tolower(substr(e, 2)) n }'
# The bonds of the molecule, from the positions of vq.inp (the atoms' order
# there): the pairs closer than 1.25 times the sum of their covalent radii
# (B. Cordero et al., Dalton Trans. (2008) 2832-2838), one line each with the
# two labels and the distance (A); the cell is the cubic one of molecule.sh.
bonds() {
  awk -v a="$mol_cell" '
    BEGIN { split("H 0.31 He 0.28 Li 1.28 Be 0.96 B 0.84 C 0.76 N 0.71 O 0.66 F 0.57 Ne 0.58 Na 1.66 Mg 1.41 " \
                  "Al 1.21 Si 1.11 P 1.07 S 1.05 Cl 1.02 Ar 1.06 K 2.03 Ca 1.76 Ga 1.22 Ge 1.20 As 1.19 " \
                  "Se 1.20 Br 1.20 Kr 1.16 I 1.39", t, " ")
            for (i = 1; i in t; i += 2) r[t[i]] = t[i + 1] }
    NF == 16 && $1 ~ /^[A-Z][a-z]?\([0-9]+\)$/ {
      n++; lab[n] = $1; e = $1; sub(/\(.*/, "", e)
      if (!(e in r)) { print "tools/theory-example.sh: no covalent radius for the element " e " of " $1 > "/dev/stderr"; exit 1 }
      rad[n] = r[e]; x[n] = a * $13; y[n] = a * $14; z[n] = a * $15 }
    END { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) {
            d = sqrt((x[i] - x[j]) ^ 2 + (y[i] - y[j]) ^ 2 + (z[i] - z[j]) ^ 2)
            if (d < 1.25 * (rad[i] + rad[j])) printf "%s %s %.4f\n", lab[i], lab[j], d } }' vq.inp
}

rm -rf "$run"
mkdir -p "$run"
touch "$run/$marker"
cp "$moldir/$mol_wfn" "$run/"
cd "$run"

step "1/9  vqwana: structure factors of the wavefunction to sin(theta)/lambda $stlmax"
cat > vq.mas <<EOF
   MODULE VQWAV
SELECT  *resol  hklim  hklist  print 100000  Uiso 0.0
SELECT  title $mol_title
UCELL   $mol_cell $mol_cell $mol_cell 90.0 90.0 90.0
WFNFL   file $mol_wfn
INT3D   iqt  1  Nr 70  Nang 590
RESOL   stlmin  0  stlmax $stlmax
EXPORT  *vq  *shelx  crystal  nbatch -1
   END  VQWAV
EOF
"$bin/vqwana" > vqwana.log
grep -E "Number of reflections" vqwana.log
cp vq_phased.hkl vqwana_phased.hkl
# The same structure factors by quadrature, to sin(theta)/lambda 0.5.
sed -e "s/stlmax $stlmax/stlmax 0.5/" -e 's/^EXPORT .*/EXPORT  *vq  shelx  crystal  nbatch -1/' vq.mas > wnum.mas
mkdir -p wnum
cp wnum.mas wnum/vq.mas
cp "$mol_wfn" wnum/
(cd wnum && "$bin/vqwnum" > vqwnum.log)
# vqwana vs vqwnum: R(F) and the largest |dF| over the common reflections.
wnum_check=$(awk 'NR == FNR { if (FNR > 1) f[$1 " " $2 " " $3] = $5; next }
                  FNR > 1 && ($1 " " $2 " " $3) in f { d = $5 - f[$1 " " $2 " " $3]; if (d < 0) d = -d
                    s += d; t += $5; if (d > m) m = d; n++ }
                  END { printf "%d %.5f %.5f\n", n, 100 * s / t, m }' wnum/vq_phased.hkl vqwana_phased.hkl)
echo " vqwana vs vqwnum (reflections, R(F) %, largest |dF|): $wnum_check"
mv vq.mas wave.mas

step "2/9  vqset: the set-up from the start file and shelx.hkl"
# vqwana's start file names the cell and the atoms; the keyword file gets the
# compound id, one scale factor and the reflections of shelx.hkl (its count
# includes the closing 0 0 0 record).
# vqwana's sigma(F^2), 1.5 % of F^2, is a placeholder (the refinement has
# unit weights): the set-up leaves out reflections whose sigma is below
# 0.001, the weakest here, so sigma(F^2) is given a floor of 0.01 to keep
# them all.
awk '{ s = substr($0, 21, 8) + 0; if (s < 0.01 && ($1 != 0 || $2 != 0 || $3 != 0)) $0 = substr($0, 1, 20) sprintf("%8.5f", 0.01) substr($0, 29); print }' \
  shelx.hkl > shelx.hkl.new
mv shelx.hkl.new shelx.hkl
nhkl=$(wc -l < shelx.hkl)
sed -i -e "s/^TITL  VQ  /TITL $mol_compound/" -e "s/^END/SCALE 1.0\nFILE shelx.hkl\nLOADREF $nhkl 6 F^2\nEND/" vq_set.inp
"$bin/vqset" "$mol_compound" -pseudo > vqset.log
grep -A1 "Execute status" vqset.log
grep -E "Maximum resolution|unique reflections" vqset.log || true

nref=$(($(wc -l < vq.hkl) - 1))

# What the set-up proposes for a crystal is changed where theoretical data
# differ:
# - vqnefa moved the hydrogen atoms to standard neutron X-H distances and
#   wrote RESET BOND lines and riding constraints: the wavefunction's
#   positions (those of the start file) are put back and those lines are left
#   out.
awk "$awk_label"'
     FNR == NR { if ($0 ~ /^[A-Za-z]+[0-9]+ /) { l = label($1); x[l] = $2; y[l] = $3; z[l] = $4 }; next }
     ($1 in x) && NF == 16 {
       match($0, /^[^ ]+( +-?[0-9]+)+ +/)
       printf "%s%.6f%11.6f%11.6f%8.4f\n", substr($0, 1, RLENGTH), x[$1], y[$1], z[$1], $16; next }
     { print }' vq_set.inp vq.inp > vq.inp.new
mv vq.inp.new vq.inp
sed -i -E 's/^(RESET BOND|include riding.con)/!\1/' vq.mas
# - What molecule.sh changes (the local symmetry of the molecule).
mol_local_setup
# The bonds of the molecule, and the pairs the searches of the crystal look
# at: up to 0.1 A beyond the longest bond, in clusters of at least the atoms
# within that distance of an atom.
bonds > bonds.txt
if [ ! -s bonds.txt ]; then
  echo "tools/theory-example.sh: vq.inp holds no bonded pair of atoms" >&2
  exit 1
fi
read -r bond_th bond_nnb < <(awk 'NR == FNR { if ($3 > m) m = $3; next }
  NF == 16 && $1 ~ /^[A-Z][a-z]?\([0-9]+\)$/ { n++; x[n] = $13; y[n] = $14; z[n] = $15 }
  END { th = m + 0.1; nnb = 4
        for (i = 1; i <= n; i++) { c = 0
          for (j = 1; j <= n; j++) if (j != i && sqrt((x[i] - x[j]) ^ 2 + (y[i] - y[j]) ^ 2 + (z[i] - z[j]) ^ 2) * a < th) c++
          if (c > nnb) nnb = c }
        printf "%.2f %d\n", th, nnb }' a="$mol_cell" bonds.txt vq.inp)
echo " bonds of the molecule (A):" $(awk '{ printf "%s-%s %s ", $1, $2, $3 }' bonds.txt)
# The keys the set-up proposes for the multipoles (columns 47-76 of the KEY
# table), for the multipole stage where molecule.sh gives none.
sed -n -E '/^KEY     XYZ/,/^END KEY/{/^[A-Z][a-z]?\([0-9]+\) /p}' vq.mas | cut -c1-8,47-76 > setup_keys.txt
# - Positions and displacements fixed (static data, the wavefunction's
#   positions); refinement on F with unit weights, as usual for structure
#   factors without experimental error (vqwana's sigma, 1.5 % of F^2, is a
#   placeholder); residual maps on a 0.1 A grid.
sed -i -E '/^KEY     XYZ/,/^END KEY/{/^(KEY|KAPPA|EXTCN|OVTHP|SCALE|END)/!s/^(.{8}).{37}/\1000 000000 0000000000 000000000000000/}' vq.mas
sed -i -E 's/^WEIGHT .*/WEIGHT   -1.0/' vq.mas
sed -i -E 's/^SELECT   gridsize .*/SELECT   gridsize 0.1 scale 1. npeak 5  nhole 5  neutron  gridf  peakf/' vq.mas

step "3/9  vqfit: spherical atoms, the scale factor only"
refine -1 3 1.
sed -i -E 's/^FOUR .*/FOUR     fmod1 -1 0 0 0  fmod2 -1 0 0 0/' vq.mas
pop_keys '[A-Z][a-z]?\([0-9]+\)' "00 000 00000 0000000 000000000"
kappa_keys 000000
"$bin/vqfit" "$mol_compound" | tee spherical.log
converged spherical.log "The spherical-atom refinement"
read -r iam_rf iam_rf2 iam_wr2 iam_gof < <(r_factors)
"$bin/vqrsd" "$mol_compound" > vqrsd_spherical.log
read -r iam_max iam_min iam_rms < <(residual_map)
mkdir -p spherical
cp vq_fit.out vq.res vq.fou vq_rsd.out vq_rsd.cif spherical/

step "4/9  vqfit: kappa refinement (valence populations, kappa per atom type)"
cp vq.res vq.inp
refine 0 "$cyc_kappa" 1.
pop_keys '[A-Z][a-z]?\([0-9]+\)' "10 000 00000 0000000 000000000"
kappa_keys 100000
"$bin/vqfit" "$mol_compound" | tee kappa.log
converged kappa.log "The kappa refinement"

step "5/9  vqfit: multipoles with kappa fixed, then with kappa and kappa' as well"
cp vq.res vq.inp
refine 4 "$cyc_mult" 1.
sed -i -E 's/^FOUR .*/FOUR     fmod1 4 0 0 0  fmod2 -1 0 0 0/' vq.mas
# The keys the local symmetry allows: those of molecule.sh, else the ones the
# set-up proposed.
if declare -F mol_multipole_keys > /dev/null; then
  mol_multipole_keys
else
  while read -r atom keys; do
    pop_keys "$(printf '%s' "$atom" | sed 's/[()]/\\&/g')" "$keys"
  done < <(awk '{ print substr($0, 1, 8), substr($0, 9) }' setup_keys.txt)
fi
kappa_keys 000000
"$bin/vqfit" "$mol_compound" | tee multipole1.log
converged multipole1.log "The multipole refinement (kappa fixed)"
cp vq.res vq.inp
refine 4 "$cyc_all" 1.
kappa_keys 110000
"$bin/vqfit" "$mol_compound" | tee multipole2.log
converged multipole2.log "The multipole refinement (kappa and kappa')"
read -r mul_rf mul_rf2 mul_wr2 mul_gof < <(r_factors)

step "6/9  vqrsd: the residual density of the multipole model"
"$bin/vqrsd" "$mol_compound" > vqrsd_multipole.log
read -r mul_max mul_min mul_rms < <(residual_map)
cat vq_rsd.cif

step "7/9  vqeval: dipole moment and bond critical points of the model"
# One search between the two atoms of every bond.
{
  cat <<'END_OF_SECTION'
   MODULE VQEVAL
SELECT   numdx  esd  au  verbose 1
SELECT   cpcut 1.0d-8 lmax 4  nstep 40  rcut 4.0
MULTMOM  *cmass
PROPERTY *rho
END_OF_SECTION
  awk '{ print "CPSEARCH bond " $1 " " $2 }' bonds.txt
  echo "   END VQEVAL"
} > eval.section
put_section VQEVAL eval.section
"$bin/vqeval" "$mol_compound" > vqeval.log
# The bond critical points, in the order of the bonds: rho and Laplacian from
# the table of each search, the position from the summary of the points, by
# the labels of the two atoms (in either order). A bond whose search found
# no point is named on the screen and left out.
awk "$awk_label"'
     function key(a, b) { a = label(a); b = label(b); return a < b ? a "-" b : b "-" a }
     FNR == NR { if ($0 ~ /^ +Bond +f +del2f/) t = 1
                 else if (t && $0 ~ /^ [A-Za-z]+\([0-9]+\) *-/) { sub(/ -/, "  "); k = key($1, $2); rho[k] = $3; lap[k] = $4; t = 0 }
                 else if ($0 ~ /Summary of CPs/) s = 1
                 else if (s && $2 == "(3,-1)") { sub(/ -/, "  "); k = key($3, $4); pos[k] = $(NF - 2) " " $(NF - 1) " " $NF }
                 next }
     { k = key($1, $2)
       if ((k in rho) && (k in pos)) print $1 "-" $2, rho[k], lap[k], pos[k]
       else print " no bond critical point found between " $1 " and " $2 > "/dev/stderr" }' vq_eval.out bonds.txt > bcp_model.txt
# The wavefunction at the same points (the cell is cubic with its axes along
# those of the wavefunction's frame: the Cartesian frames coincide).
awk '{print $4, $5, $6}' bcp_model.txt | python3 "$top/tools/wfn_density.py" "$mol_wfn" > bcp_wfn.txt
dip_model=$(awk '/^ Dipole :/ {getline; print $NF; exit}' vq_eval.out)
dip_wfn=$(awk '/Total dipole .*DEBYE/ {print $3; exit}' "$moldir/$mol_nwchem")
# Atomic charges: NWChem's Mulliken charges and the pseudoatoms' monopoles
# (MULTMOM), by the atom numbers of the labels (NWChem's order).
awk '/gross population on atoms/ {f = 1; next} f && NF == 4 { print $1, $2, $3 - $4 } f && NF == 0 && n++ {exit}' \
  "$moldir/$mol_nwchem" > charges_wfn.txt
awk '/Cartesian traceless moments of atom/ { l = $8; gsub(/[^0-9]/, "", l); getline; print l, $3 }' vq_eval.out \
  | sort -n > charges_model.txt

step "8/9  vqbas: the bond critical points in the crystal"
# The automatic search around every atom of the asymmetric unit, pairs up to
# 0.1 A beyond the longest bond, with the bond paths.
bond_rmax=$(awk -v th="$bond_th" 'BEGIN { printf "%.1f", th + 0.5 > 3.0 ? th + 0.5 : 3.0 }')
{
  bas_general "$molecule: bond critical points in the crystal"
  echo "TRHO *cluster all *ail debug nstep 40 nnb $bond_nnb rmax $bond_rmax th $bond_th"
  echo "   END VQBAS"
} > bas.section
put_section VQBAS bas.section
"$bin/vqbas" vqbas_cp.out > vqbas_cp.log
# The bond points: position, rho and Laplacian from the report of each (in
# the order found), the two atoms each joins from the table that closes the
# search (the same order). A point the model's symmetry repeats (in urea the
# bonds of N(4), the mirror images of N(3)'s) is listed once. Each point is matched to
# the vqeval point of the same bond: the distance between the two (the cell
# translation taken off) and the differences of rho and Laplacian.
awk "$awk_label"'
     /^ *CP TYPE *: *\(3,-1\)/ {cp = 1; next}
     cp && /^ *COORD \(ANG\)/ {n++; x[n] = $(NF - 2); y[n] = $(NF - 1); z[n] = $NF; next}
     cp && /^ *PROPERTIES/ {rho[n] = $(NF - 2) + 0; lap[n] = $NF + 0; cp = 0; next}
     /C R I T I C A L  P O I N T S  F O U N D/ {t = 1; next}
     t && $4 == "(3,-1)" {m++; na = 0; next}
     t && /^ \( AT\. / && m {
       lab[++na] = label($3)
       if (na == 2) print lab[1], lab[2], x[m], y[m], z[m], rho[m], lap[m] }' vqbas_cp.out |
  awk -v a="$mol_cell" 'function near(d) { return d - a * int(d / a + (d < 0 ? -0.5 : 0.5)) }
       NR == FNR { split($1, p, "-"); key = p[1] < p[2] ? p[1] "-" p[2] : p[2] "-" p[1]
                   name[key] = $1; order[key] = FNR; ex[key] = $4; ey[key] = $5; ez[key] = $6; er[key] = $2; el[key] = $3; next }
       { key = $1 < $2 ? $1 "-" $2 : $2 "-" $1
         if (!(key in name)) { print 1000 + FNR, $1 "-" $2, $3, $4, $5, $6, $7, "-", "-", "-"; next }
         dx = near($3 - ex[key]); dy = near($4 - ey[key]); dz = near($5 - ez[key])
         print order[key], name[key], $3, $4, $5, $6, $7, sqrt(dx * dx + dy * dy + dz * dz), $6 - er[key], $7 - el[key] }' \
    bcp_model.txt - | sort -n | cut -d' ' -f2- > bcp_crystal.txt
cat bcp_crystal.txt

step "9/9  atomic basins: vqeval RUREDA (the molecule), vqbas ATBP (the crystal)"
# vqeval integrates the atoms of the molecule along rays from each nucleus,
# with beta spheres it determines from the critical points around each atom.
mkdir -p basins/rureda
cp vq.mas vq.res basins/rureda/
cat > basins/rureda/eval.section <<END_OF_SECTION
   MODULE VQEVAL
SELECT   numdx  esd  au  verbose 1
SELECT   cpcut 1.0d-8 lmax 4  nstep 40  rcut 4.0
QUADINT  iqt 2  Nrad $ru_nrad  Nang $ru_nang
RUREDA   step $ru_step accur 0.001 rmax 5.0 nmax 20
RUREDA   atoms all *unique
   END VQEVAL
END_OF_SECTION
(cd basins/rureda && put_section VQEVAL eval.section && "$bin/vqeval" "$mol_compound" > vqeval.log)
# Label, net charge and L (-1/4 of the integrated Laplacian) of every atom.
awk "$awk_label"'/^ Atom +[0-9]+ = / {lab = label($4)} lab && $1 == "Q" {q = $2} lab && $1 == "L" {print lab, q, $2; lab = ""}' \
  basins/rureda/vq_eval.out > basins_rureda.txt
# vqbas integrates every atom in one run, with the beta-sphere radii vqeval
# found.
mkdir -p basins/atbp
cp vq.mas vq.res basins/atbp/
{
  bas_general "$molecule: the atomic basins in the crystal"
  grep '^RUREDA spheres' basins/rureda/vq_eval.out | sed 's/^RUREDA spheres/ATBP SPHERES/'
  echo "ATBP PARAMS  PhInSph $at_inphi ThInSp $at_inth SavSurf"
  echo "ATBP *ATOMS ALL IZFS nvi 30 IRsur 0 IRSav Rest Debug Phi $at_phi Th $at_th Rad $at_rad Accur 1.D-3"
  echo "   END VQBAS"
} > basins/atbp/bas.section
(cd basins/atbp && put_section VQBAS bas.section && "$bin/vqbas" vqbas_atbp.out > vqbas_atbp.log)
# Label, net charge and L of every atom, in the order of vqeval's list.
awk "$awk_label"'
     NR == FNR { if ($0 ~ /UNIQUE ATOM TO BE INTEGRATED/) lab = label($NF)
                 else if (lab != "" && $1 == "Q") q[lab] = $2
                 else if (lab != "" && $1 == "L") l[lab] = $2
                 next }
     ($1 in q) { print $1, q[$1], l[$1] }' basins/atbp/vqbas_atbp.out basins_rureda.txt > basins_atbp.txt
if [ "$(wc -l < basins_atbp.txt)" -ne "$(wc -l < basins_rureda.txt)" ]; then
  echo "tools/theory-example.sh: vqbas ATBP gave no charge for some atoms (basins/atbp/vqbas_atbp.out)" >&2
  exit 1
fi
paste basins_rureda.txt basins_atbp.txt

{
  echo
  echo " $mol_header: static structure factors in a cubic cell"
  printf " of %g A to sin(theta)/lambda %s A^-1, %d reflections, refined on F with unit weights\n" "$mol_cell" "$stlmax" "$nref"
  echo
  printf " %-44s %14s %14s\n" "" "spherical" "multipole"
  printf " %-44s %14.2f %14.2f\n" "R(F) %" "$(awk -v r="$iam_rf" 'BEGIN {print 100 * r}')" \
    "$(awk -v r="$mul_rf" 'BEGIN {print 100 * r}')"
  printf " %-44s %14.2f %14.2f\n" "R(F^2) %" "$(awk -v r="$iam_rf2" 'BEGIN {print 100 * r}')" \
    "$(awk -v r="$mul_rf2" 'BEGIN {print 100 * r}')"
  printf " %-44s %14.3f %14.3f\n" "residual map max (e/A^3)" "$iam_max" "$mul_max"
  printf " %-44s %14.3f %14.3f\n" "residual map min (e/A^3)" "$iam_min" "$mul_min"
  printf " %-44s %14.3f %14.3f\n" "residual map rms (e/A^3)" "$iam_rms" "$mul_rms"
  echo
  printf " %-44s %14s %14s %8s\n" "" "wavefunction" "model" "diff %"
  printf " %-44s %14.3f %14.3f %8.1f\n" "dipole moment (D)" "$dip_wfn" "$dip_model" \
    "$(awk -v a="$dip_wfn" -v b="$dip_model" 'BEGIN {print 100 * (b - a) / a}')"
  echo
  echo " bond critical points of the model, the wavefunction at the same points:"
  printf " %-12s %27s %10s %10s %8s %10s %10s %8s\n" "bond" "x y z (A)" "rho mod" "rho wfn" "diff" \
    "lap mod" "lap wfn" "diff"
  paste bcp_model.txt bcp_wfn.txt | awk '{ printf " %-12s %9.4f%9.4f%9.4f %10.3f %10.3f %8.3f %10.2f %10.2f %8.2f\n",
    $1, $4, $5, $6, $2, $10, $2 - $10, $3, $11, $3 - $11 }'
  echo
  echo " the same points in the crystal (vqbas; a point the molecule's symmetry repeats is listed once),"
  echo " the distance to the vqeval point and the differences of rho and Laplacian (crystal - molecule):"
  printf " %-12s %27s %10s %10s %8s %8s %8s\n" "bond" "x y z (A)" "rho" "lap" "dist" "d rho" "d lap"
  awk 'function z(v, h) { return v > -h && v < h ? 0 : v }
       { if ($7 == "-") printf " %-12s %9.4f%9.4f%9.4f %10.3f %10.2f %8s %8s %8s\n", $1, $2, $3, $4, $5, $6, "-", "-", "-"
         else printf " %-12s %9.4f%9.4f%9.4f %10.3f %10.2f %8.4f %8.3f %8.2f\n", $1, $2, $3, $4, $5, $6, $7, z($8, 0.0005), z($9, 0.005) }' \
    bcp_crystal.txt
  echo
  echo " atomic charges (e): the wavefunction's Mulliken charges; of the model the monopole charges and"
  echo " the charges of the atomic basins by vqeval RUREDA (the molecule) and by vqbas ATBP (the crystal)"
  printf " %-12s %12s %12s %12s %12s\n" "atom" "Mulliken" "monopoles" "basin eval" "basin bas"
  awk '{ n = $1; gsub(/[^0-9]/, "", n); print n, $2 }' basins_rureda.txt | sort -n > charges_rureda.txt
  awk '{ n = $1; gsub(/[^0-9]/, "", n); print n, $2 }' basins_atbp.txt | sort -n > charges_atbp.txt
  join charges_wfn.txt charges_model.txt | join - charges_rureda.txt | join - charges_atbp.txt |
    awk '{ printf " %-12s %12.3f %12.3f %12.3f %12.3f\n", $2 "(" $1 ")", $3, $4, $5, $6
           for (i = 3; i <= 6; i++) t[i] += $i }
         END { for (i = 3; i <= 6; i++) if (t[i] > -0.0005 && t[i] < 0.0005) t[i] = 0
               printf " %-12s %12.3f %12.3f %12.3f %12.3f\n", "sum", t[3], t[4], t[5], t[6] }'
  awk 'function abs(x) { return x < 0 ? -x : x }
       NR == FNR { if (abs($3) > a) a = abs($3); next } { if (abs($3) > b) b = abs($3) }
       END { printf " largest |L| of an atom (the integrated Laplacian / -4, 0 for an exact basin): %.4f and %.4f\n", a, b }' \
    basins_rureda.txt basins_atbp.txt
  echo
  printf " vqwana vs vqwnum to sin(theta)/lambda 0.5 (%d reflections): R(F) %.5f %%, largest |dF| %.5f\n" \
    $wnum_check
} | tee table.txt

echo
echo "$molecule in $run:"
echo "  structure factors: shelx.hkl, vqwana_phased.hkl (vqwana), wnum/ (vqwnum)"
echo "  set-up (vqset):    vq.mas, vq.hkl, vqset.log"
echo "  spherical atoms:   spherical/ (vq_fit.out, vq.res, vq_rsd.out)"
echo "  multipole model:   vq_fit.out, vq.res, vq_rsd.out, vq_eval.out"
echo "  crystal (vqbas):   vqbas_cp.out"
echo "  atomic basins:     basins/rureda/vq_eval.out, basins/atbp/vqbas_atbp.out"
echo "  the table above:   table.txt"
