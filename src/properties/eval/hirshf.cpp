// Hirshfeld weights of a molecule in its crystal from two grid files.
#include "properties/eval/hirshf.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::props {

namespace {

// The single-precision value of 1.00001 above which a weight is reported.
constexpr double kWeightLimit = 1.0000100135803223;

void say(const std::string& text) { vq::vqtextio(text); }

// The four files of the instruction; whatever is open when the instruction
// ends is closed, the list of points above 1 is removed when it holds none,
// and an unfinished weight file does not replace an older one.
struct Files {
  int mol = 0, cry = 0, grd = 0, out = 0;
  bool complete = false;
  int above = 0;

  ~Files() {
    shut(mol, true);
    shut(cry, true);
    shut(grd, complete);
    shut(out, complete && above > 0);
  }
  static void shut(int& unit, bool keep) {
    if (unit == 0) return;
    vq::units().close(unit, keep);
    vq::common().oc.isopen[std::size_t(unit)] = 0;
    unit = 0;
  }
};

bool open(int& unit, const std::string& name, const char* options) {
  int u = 0;
  std::string file = name;
  if (vq::ofile(u, "", "", "", "", 0, file, options) != 0) return false;
  unit = u;
  return true;
}

// Three integers from a line read free-format, when it holds them.
void counts(const std::string& line, std::array<int, 3>& n) {
  std::array<int, 3> v{};
  try {
    vq::ff::read_list(line, v);
  } catch (const vq::Error&) {
    return;
  }
  n = v;
}

int object_count(const std::string& line) {
  int n = 0;
  try {
    vq::ff::read_list(line, n);
  } catch (const vq::Error&) {
    return -1;
  }
  return n;
}

}  // namespace

void do_hirshf(std::string_view cid, std::string_view mid) {
  const ParsedLine& pl = vq::common().ff;
  say(" ");
  say(" Processing HIRSHF instruction ...");
  say(" ");
  const std::string molname = vq::trimmed(pl.word_orig[2]), cryname = vq::trimmed(pl.word_orig[3]);
  if (molname.empty() || cryname.empty())
    return say(" CUBE HIRSHF needs the molecular and the crystal grid file: CUBE HIRSHF <molecule> <crystal>");
  Files f;
  if (!open(f.mol, molname, "OLD")) return say(" Cannot open : " + molname);
  if (!open(f.cry, cryname, "OLD")) return say(" Cannot open : " + cryname);
  const std::string grd = vq::vq_default_name(cid, mid, "hrsh", "grd", 0);
  const std::string out = vq::vq_default_name(cid, mid, "hrsh", "out", 0);
  if (!open(f.grd, grd, "UNKNOWN,REPLACE")) return say(" Cannot open : " + grd);
  if (!open(f.out, out, "UNKNOWN")) return say(" Cannot open : " + out);
  say(vq::ff::format("(' Molecular density read from : ',a)", molname));
  say(vq::ff::format("(' Crystal   density read from : ',a)", cryname));
  say(" ");

  auto line = [](int unit) { return vq::units().read_line(unit); };
  auto copy = [&](const std::string& text) { vq::write_line(f.grd, vq::padded(text, 255)); };
  auto ended = [&](int unit, const std::string& name) {
    say(" Grid file " + name + " ends within its header (line " + std::to_string(vq::units().record_number(unit) + 1) +
        ")");
  };
  // One header line of each file; false (reported) when either has ended.
  std::optional<std::string> lm, lc;
  auto pair = [&]() {
    lm = line(f.mol);
    lc = line(f.cry);
    if (!lm) ended(f.mol, molname);
    if (lm && !lc) ended(f.cry, cryname);
    return lm && lc;
  };

  if (!pair()) return;
  if (lc->find("3DGRDFIL") == std::string::npos) {
    say(" ");
    say(" Grid file(s) not a 3D gridfile !!");
    return;
  }
  // A grid cut within its last number would read as whole, that number
  // changed.
  for (const std::string& name : {molname, cryname}) {
    try {
      vq::check_grid_complete(name);
    } catch (const vq::Error& e) {
      return say(std::string(" ") + e.what());
    }
  }
  copy(*lc);
  std::array<int, 3> n1{}, n2{};
  bool whole = true;
  for (int l = 2; l <= 5 && whole; ++l) {
    whole = pair();
    if (!whole) break;
    counts(*lm, n1);
    counts(*lc, n2);
    copy(*lc);
  }
  say(vq::ff::format("(' Number of points in gridfile',i0,' is ',i0,' x ',i0,      ' x ',i0)", 1, n1));
  say(vq::ff::format("(' Number of points in gridfile',i0,' is ',i0,' x ',i0,      ' x ',i0)", 2, n2));
  if (n1 != n2) {
    say(" ");
    say(" Grid files are not the same size !!");
    return;
  }
  if (!whole) return;
  for (int l = 6; l <= 8; ++l) {
    if (!pair()) return;
    copy(*lc);
  }
  if (!pair()) return;
  const int o1 = object_count(*lm), o2 = object_count(*lc);
  if (o1 < 0 || o2 < 0) return say(" Grid file " + (o1 < 0 ? molname : cryname) + ": no count of objects");
  copy(*lm);
  say(vq::ff::format("(' Number of atoms is ',i0,' in gridfile1 and ',i0,         ' in gridfile2')", o1, o2));
  say(" ");
  for (int i = 0; i < o1; ++i) {
    const auto l = line(f.mol);
    if (!l) return ended(f.mol, molname);
    copy(*l);
  }
  for (int i = 0; i < o2; ++i)
    if (!line(f.cry)) return ended(f.cry, cryname);
  // "! Connections", their count and lines, "! Values": the weights are
  // written without connections.
  if (!pair()) return;
  copy(*lc);
  if (!pair()) return;
  const int c1 = object_count(*lm), c2 = object_count(*lc);
  if (c1 < 0 || c2 < 0) return say(" Grid file " + (c1 < 0 ? molname : cryname) + ": no count of connections");
  copy(vq::ff::format("( I10 )", 0));
  for (int i = 0; i < c1; ++i)
    if (!line(f.mol)) return ended(f.mol, molname);
  for (int i = 0; i < c2; ++i)
    if (!line(f.cry)) return ended(f.cry, cryname);
  if (!pair()) return;
  copy(*lc);

  const int nx = n1[0], ny = n1[1], nz = n1[2];
  if (nx < 1 || ny < 1 || nz < 1) return say(" Grid files have no points");
  // A value takes two bytes at the least: counts that ask for more than a
  // file holds are refused before the arrays are sized.
  for (const std::string& name : {molname, cryname}) {
    std::error_code e;
    const auto bytes = std::filesystem::file_size(name, e);
    if (!e && 2.0L * nx * ny * nz > (long double)bytes)
      return say(vq::ff::format("(' Grid file ',a,': ',i0,' x ',i0,' x ',i0,' points, more than its ',i0,' bytes hold')",
                                name, nx, ny, nz, long(bytes)));
  }
  std::vector<double> rmol, rcry, w;
  try {
    const std::size_t n = std::size_t(nx) * std::size_t(ny);
    rmol.assign(n, 0.0);
    rcry.assign(n, 0.0);
    w.assign(n, 0.0);
  } catch (const std::exception&) {
    say(" ");
    say(" Cannot allocate enough memory");
    return;
  }

  vq::ff::ListReader inm([&] { return line(f.mol); }, molname, std::size_t(vq::units().record_number(f.mol)));
  vq::ff::ListReader inc([&] { return line(f.cry); }, cryname, std::size_t(vq::units().record_number(f.cry)));
  // One section of a file; false at the end of the file.  A value that
  // cannot be read, or is no finite number, marks the section damaged.
  bool damaged = false;
  auto section = [&](vq::ff::ListReader& in, std::vector<double>& v, int which) {
    try {
      if (!in.read_some(v).end) {
        if (std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })) return true;
        say(vq::ff::format("(' Grid file ',a,': a value that is no finite number')", which == 1 ? molname : cryname));
        damaged = true;
        return true;
      }
    } catch (const vq::Error&) {
      say(vq::ff::format("(' Error reading gridfile ',i0)", which));
      damaged = true;
      return true;
    }
    say(vq::ff::format("(' Error reading gridfile ',i0)", which));
    return false;
  };
  double mmax = -1e30, mmin = 1e30, cmax = -1e30, cmin = 1e30, wmax = -1e30, wmin = 1e30;
  for (int k = 1; k <= nz; ++k) {
    const bool more1 = section(inm, rmol, 1);
    const bool more2 = section(inc, rcry, 2);
    // Weights of values read only in part would replace an older weight file.
    if (damaged)
      return say(vq::ff::format("(' Grid files ',a,' and ',a,': section ',i0,' of ',i0,' is damaged: no weight file is written')",
                                molname, cryname, k, nz));
    std::fill(w.begin(), w.end(), 0.0);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const std::size_t e = std::size_t(i - 1) + std::size_t(nx) * std::size_t(j - 1);
        const double a = rmol[e], b = rcry[e];
        mmax = std::max(mmax, a);
        mmin = std::min(mmin, a);
        cmax = std::max(cmax, b);
        cmin = std::min(cmin, b);
        if (b > 0.0) {
          const double x = a / b;
          if (x > kWeightLimit) {
            ++f.above;
            vq::write(f.out, "(3i4,2f10.4)", k, j, i, a, b);
          }
          wmax = std::max(wmax, x);
          wmin = std::min(wmin, x);
          w[e] = x;
        }
      }
    // One record per row, as every grid file of the suite has its values.
    for (int j = 0; j < ny; ++j)
      vq::write(f.grd, "(6e18.10)", std::span<const double>(w).subspan(std::size_t(j) * std::size_t(nx), std::size_t(nx)));
    if (!more1 || !more2) {
      say(vq::ff::format("(' Grid file ',a,' ends at section ',i0,' of ',i0,': no weight file is written')",
                         more1 ? cryname : molname, k, nz));
      return;
    }
    if ((k + 1) % 10 == 0 && k + 1 <= nz) say(vq::ff::format("('  Processing section ', i0,' ...')", k + 1));
  }
  f.complete = true;
  if (const int ierr = vq::cfile(f.grd); ierr != 0) {
    f.grd = 0;
    f.complete = false;
    return say(vq::ff::format("(' Cannot complete vq_hrsh.grd:',i6)", ierr));
  }
  f.grd = 0;
  say(" ");
  say(vq::ff::format("(' Maximum densities   : ',2f10.3)", mmax, cmax));
  say(vq::ff::format("(' Minimum densities   : ',2f10.6)", mmin, cmin));
  say(vq::ff::format("(' Min/max weight w(i) : ',2f10.3)", wmin, wmax));
  say(" ");
  say(" Hirshfeld weights are in gridfile VQ_HRSH.GRD");
  if (f.above > 0) {
    say(" ");
    say(vq::ff::format("(' Hirshfeld surface is not properly defined !!')"));
  }
}

}  // namespace vq::props
