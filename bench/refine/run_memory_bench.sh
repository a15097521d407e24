#!/bin/bash
# Peak memory of vqfit against the atoms of a structure and the keyed
# variables of its KEY table.
# The guide's first stage on supercells of thpp (tests/fixtures/thpp; n1 x
# n2 x n3 copies of its 18 atoms, odd multiples so that P2_1/n's operators
# stay the crystal's, the reflections at the supercell's indices), each
# through vqseteng:
#   scale   the set-up's template as it stands (cycle -10: one refined
#           parameter; the KEY table keys 59 per atom);
#   scale0  the same with the U3 and U4 keys of the harmonic atoms 0 (fewer
#           keyed variables, the same refinement).
# The spherical stage on the generated structures of the other refinement
# benchmarks (bench_setup_gen through vqseteng, 20 000 reflections to
# sin(theta)/lambda 0.6; the data of no model, so one cycle, as a probe):
#   sph     the template's keys, cycle 1, *model -1 2 1 0 (x y z, U and the
#           scale factors refined; the U3 and U4 keys on);
#   sph0    the same with the U3 and U4 keys 0.  The supercells cannot serve
#           here: their data, at the supercell's multiples of thpp's indices,
#           do not tell the copies apart.
# /usr/bin/time -v gives each run's peak resident memory and wall time.  With
# a second build directory every run is repeated with its vqfit, beside the
# first (memory limited to 16 GB, so that a build that asks for more stops).
#   bench/refine/run_memory_bench.sh <build-dir> [<peer-build-dir>]
set -e
build=$(cd "$1" && pwd)
peer=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VQ_DATADIR="$top/data"
ins="$top/tests/fixtures/thpp/thpp.ins"
hkl="$top/tests/fixtures/thpp/thpp.hkl"

# supercell <n1> <n2> <n3>: shelx.ins and shelx.hkl in the current directory.
supercell() {
  awk -v n1="$1" -v n2="$2" -v n3="$3" '
    { line = (cont ? cont " " : "") $0; cont = "" }
    line ~ /=[ \t]*$/ { sub(/=[ \t]*$/, "", line); cont = line; next }
    {
      n = split(line, w, " "); key = toupper(w[1])
      if (n == 0 || key == "HKLF" || key == "END" || key == "EXYZ") next
      if (key == "CELL") { printf "CELL %s %.4f %.4f %.4f %s %s %s\n", w[2], w[3] * n1, w[4] * n2, w[5] * n3, w[6], w[7], w[8]; next }
      if (key == "UNIT") { s = "UNIT"; for (i = 2; i <= n; i++) s = s " " w[i] * n1 * n2 * n3; print s; next }
      if (key == "PART" || (w[1] ~ /^[A-Za-z]+[0-9]/ && n >= 6 && key != "FVAR" && key != "ZERR" && key != "SFAC")) { body[++nb] = line; next }
      print line
    }
    END {
      for (a = 0; a < n1; a++) for (b = 0; b < n2; b++) for (c = 0; c < n3; c++)
        for (j = 1; j <= nb; j++) {
          n = split(body[j], w, " ")
          if (toupper(w[1]) == "PART") { print body[j]; continue }
          el = toupper(substr(w[1], 1, 1)); count[el]++
          s = sprintf("%s%03d %s %9.6f %9.6f %9.6f", el, count[el], w[2], (w[3] + a) / n1, (w[4] + b) / n2, (w[5] + c) / n3)
          for (i = 6; i <= n; i++) s = s " " w[i]
          print s
        }
      print "HKLF 4"; print "END"
    }' "$ins" > shelx.ins
  awk -v n1="$1" -v n2="$2" -v n3="$3" 'length($0) >= 12 {
      printf "%4d%4d%4d%s\n", substr($0, 1, 4) * n1, substr($0, 5, 4) * n2, substr($0, 9, 4) * n3, substr($0, 13) }' \
    "$hkl" > shelx.hkl
}

# measure <bin-dir> <label>: one vqfit run in the current directory.
measure() {
  local status=0
  (ulimit -v 16000000; /usr/bin/time -v "$1/vqfit" "${cid:-THPP}" > run.txt 2> time.txt) || status=$?
  local mb=$(awk '/Maximum resident/ { printf "%.0f", $NF / 1024 }' time.txt)
  local wall=$(awk '/Elapsed \(wall/ { print $NF }' time.txt)
  local nov=$(awk '/ NOV / { for (i = 1; i < NF; i++) if ($i == "NOV") print $(i + 1) }' run.txt | head -n 1)
  local nv=$(awk '/^_refine_ls_number_parameters/ { print $2; exit }' vq_fit.cif 2> /dev/null)
  local end=$(grep -a -E 'Final R-Factor|allocation error|FATAL' run.txt | head -n 1 | sed 's/^ *//')
  printf '%-7s %-5s %6s %6s %7s MB %8s  status %d  %s\n' "$2" "$atoms" "$nov" "${nv:--}" "$mb" "$wall" "$status" "$end"
}

# no_u34 <in> <out>: the KEY rows' U3 (columns 20-29) and U4 (31-45) groups 0.
no_u34() {
  awk '/^KEY / { k = 1; print; next } /^END KEY/ { k = 0 }
       k && $1 !~ /^(KAPPA|EXTCN|OVTHP|SCALE)$/ { $0 = substr($0, 1, 19) "0000000000 000000000000000" substr($0, 46) }
       { print }' "$1" > "$2"
}

# runs <stage>...: each stage with this build's vqfit and the peer's, from
# vq.mas.<stage> and vq.inp.template.
runs() {
  for stage in "$@"; do
    for bin in "$build/bin" ${peer:+"$peer/bin"}; do
      cp "vq.mas.$stage" vq.mas
      cp vq.inp.template vq.inp
      rm -f vq_fit.cif
      label=$stage
      [ "$bin" != "$build/bin" ] && label="$stage*"
      measure "$bin" "$label"
    done
  done
}

printf '%-7s %-5s %6s %6s %10s %8s\n' stage atoms NOV nv peak wall
for n in "1 1 1" "3 1 1" "3 3 1" "3 3 3" "3 3 9"; do
  set -- $n
  atoms=$((18 * $1 * $2 * $3))
  dir="$work/$1x$2x$3"
  mkdir -p "$dir" && cd "$dir"
  supercell "$@"
  "$build/bin/vqseteng" THPP shelx > setup.txt 2>&1 || { cat setup.txt; exit 1; }
  cp vq.mas vq.mas.scale
  no_u34 vq.mas.scale vq.mas.scale0
  cp vq.inp vq.inp.template
  runs scale scale0
  cd "$work"
done
for atoms in 96 192 432; do
  dir="$work/gen$atoms"
  mkdir -p "$dir" && cd "$dir"
  "$build/bin/bench_setup_gen" . 1000 "$atoms" > /dev/null
  "$build/bin/vqseteng" BENCH shelx nosort > setup.txt 2>&1 || { cat ERROR; exit 1; }
  head -n 1 vq.hkl > vq.hkl.new
  awk 'BEGIN {
      a = 12.345; b = 14.567; c = 16.789; be = 101.23 * 3.14159265358979 / 180; smax = 0.6
      sb2 = sin(be) ^ 2; n = 0; m = int(2 * 16.789 * smax) + 1
      for (h = -m; h <= m; h++) for (k = -m; k <= m; k++) for (l = -m; l <= m; l++) {
        q = 0.25 * (h^2 / (a^2 * sb2) + k^2 / b^2 + l^2 / (c^2 * sb2) - 2 * h * l * cos(be) / (a * c * sb2))
        if (q == 0 || q >= smax * smax || n >= 20000) continue
        printf "%5d%5d%5d%3d%13.3f%13.3f\n", h, k, l, 1 + n % 4, 1000.0 / (1.0 + h * h + k * k + l * l) + 0.5 * (n % 7), 0.05 + 0.01 * (n % 13)
        n++
      }
    }' >> vq.hkl.new
  mv vq.hkl.new vq.hkl
  sed -e 's/^SELECT  cycle -10/SELECT  cycle 1/' -e 's/^SCALE .*/SCALE   1111/' vq.mas > vq.mas.sph
  no_u34 vq.mas.sph vq.mas.sph0
  cp vq.inp vq.inp.template
  cid=BENCH runs sph sph0
  cd "$work"
done
echo "(* the peer build)"
