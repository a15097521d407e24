# Sourced by the refinement benchmarks: a generated set-up in the current
# directory.  bench_setup_gen's SHELX structure (C, N, O, H in a monoclinic
# P2_1/c cell) through vqseteng, then a multipole model to l = 4 on every
# atom (xyz, U (isotropic for H), Pv and all P_lm up to the hexadecapoles),
# one cycle, and in place of the generator's reflections every h k l with
# sin(theta)/lambda below smax in the cell, up to nref records, h from the
# lowest up.  VQ_DATADIR must be set.
multipole_setup() {  # <build> <natoms> <nref> <smax>, in the current directory
  build=$1
  shift
  "$build/bin/bench_setup_gen" . 1000 "$1" > /dev/null
  "$build/bin/vqseteng" BENCH shelx nosort > setup.txt 2>&1 || { cat ERROR; exit 1; }
  awk '
    /^ATOM +ATOM0/ { atom = 1; print; next }
    /^END ATOM/ { atom = 0 }
    atom && /^H\(/ { sub(/  1  4   4   2  NO/, "  1  4   4   4  NO") }
    /^KEY / { key = 1; print; next }
    /^END KEY/ { key = 0 }
    # The reflections below put every scale group to use: each refined (the
    # reflections of the generator, beyond the scattering tables, left none).
    key && $1 == "SCALE" { gsub(/0/, "1") }
    key && /^[A-Z][A-Za-z0-9()]* +[01][01][01] / && $1 != "KAPPA" && $1 != "EXTCN" && $1 != "OVTHP" && $1 != "SCALE" {
      u = $1 ~ /^H\(/ ? "100000" : "111111"
      printf "%-8s111 %s 0000000000 000000000000000 10 111 11111 1111111 111111111\n", $1, u; next }
    /^SELECT +cycle/ { sub(/cycle +-?[0-9]+/, "cycle 1") }
    /^SELECT +\*model/ { sub(/\*model +-1/, "*model 4") }
    { print }' vq.mas > vq.mas.new
  mv vq.mas.new vq.mas
  # The charge-neutrality constraint over 100 atoms needs more room than the default.
  sed -i 's/^ *MODULE \*VQFIT.*/&\nSIZE ncst 8/' vq.mas
  head -n 1 vq.hkl > vq.hkl.new
  awk -v nref="$2" -v smax="$3" 'BEGIN {
      a = 12.345; b = 14.567; c = 16.789; be = 101.23 * 3.14159265358979 / 180
      sb2 = sin(be) ^ 2; n = 0; m = int(2 * 16.789 * smax) + 1
      for (h = -m; h <= m; h++) for (k = -m; k <= m; k++) for (l = -m; l <= m; l++) {
        q = 0.25 * (h^2 / (a^2 * sb2) + k^2 / b^2 + l^2 / (c^2 * sb2) - 2 * h * l * cos(be) / (a * c * sb2))
        if (q == 0 || q >= smax * smax || n >= nref) continue
        f = 1000.0 / (1.0 + h * h + k * k + l * l) + 0.5 * (n % 7)
        printf "%5d%5d%5d%3d%13.3f%13.3f\n", h, k, l, 1 + n % 4, f, 0.05 + 0.01 * (n % 13)
        n++
      }
    }' >> vq.hkl.new
  mv vq.hkl.new vq.hkl
}
