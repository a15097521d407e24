// vqprb input: the parameter file, the VQPRB section with the CELL card, and
// the resolution table of Kuhs' rule.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <optional>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/gridio.hpp"
#include "common/parmio.hpp"
#include "common/parversion.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/eigen.hpp"
#include "thermal/prb.hpp"
#include "thermal/words.hpp"

namespace vq::thermal {

void pdfexit(std::string_view message) {
  if (lenstr(message) > 0) {
    const std::string text = " VQPRB Error : " + std::string(message.substr(0, 256));
    // The listing says why it ends where it does.
    if (units().is_open(prb_listing)) write_line(prb_listing, text);
    vqtextio(text);
  }
  throw Stop{1};
}

void rdpar(PrbRun& run) {
  int unit = 11, ierr = 0;
  oparm(run.listing, unit, run.cid, run.mid, "OLD", 1, ierr);
  ParHeader h;
  rparh(run.listing, unit, h);
  check_usage_counts(h, units().name(unit));
  // The compound of the command line and that of the parameter file: the
  // map is of the file's atoms, whatever the command line says.
  if (lenstr(run.cid) > 0 && upper_case(trimmed(h.cid.substr(0, 8))) != upper_case(trimmed(run.cid)))
    vqtextio(" WARNING: " + units().name(unit) + " holds the compound " + trimmed(h.cid) + ", not " + trimmed(run.cid) +
             " of the command line");
  if (h.natoms() == 0) {
    vqtextio(" * * * " + units().name(unit) + ": the USAGE record gives " + std::to_string(h.usage[0]) + " atoms");
    write(run.listing, "(' *** ERROR: No atoms on parameter file.')");
    vqexit(" *** ERROR: No atoms on parameter file.");
  }
  for (int k = 0; k < h.ndummy(); ++k) {
    std::array<double, 3> xyz{};
    rpard(run.listing, unit, xyz);
  }
  run.atoms.clear();
  run.atoms.reserve(std::size_t(h.natoms()));
  for (int i = 0; i < h.natoms(); ++i) {
    ParAtom a;
    rpara(run.listing, unit, h.lmax(), a);
    PrbAtom p;
    p.label = upper_case(a.label.substr(0, 8));
    p.x = a.xyz;
    std::copy_n(a.u.begin(), 6, p.u.begin());
    std::copy_n(a.u.begin() + 6, 10, p.c.begin());
    std::copy_n(a.u.begin() + 16, 15, p.d.begin());
    run.atoms.push_back(p);
  }
  run.revision = getvqver(unit);
  cfile(unit);
}

namespace {

// Values read free-form from column pos of the line on; false (and the
// values untouched) when they cannot all be read.
template <class... T>
bool read_from(const std::string& line, std::size_t pos, T&... v) {
  if (pos >= line.size()) return false;
  std::tuple<T...> tmp{v...};
  try {
    const ff::ListStatus st =
        std::apply([&](auto&... t) { return ff::ListReader(line.substr(pos)).read_some(t...); }, tmp);
    if (st.end || st.slash) return false;
  } catch (const Error&) {
    return false;
  }
  std::tie(v...) = tmp;
  return true;
}

bool has(const std::string& line, std::string_view word) { return line.find(word) != std::string::npos; }

// The value after a keyword of the line (from `skip` columns past its end);
// false when the keyword is there and no value can be read after it.
template <class T>
bool keyword_value(const std::string& line, std::string_view key, std::size_t skip, T& v) {
  const std::size_t p = line.find(key);
  return p == std::string::npos || read_from(line, p + key.size() + skip, v);
}

void read_label(const std::string& line, std::string_view key, std::size_t skip, std::string& label) {
  std::string s;
  keyword_value(line, key, skip, s);
  if (!s.empty()) label = s.substr(0, 8);
}

// The numbers of the section.  The map reaches a few r.m.s. displacements
// from the atom, so limits (Angstrom along the cell axes, lengths of the
// plane vectors on a plane) and the points of a plane stay within 100; a
// row holds at most max_row points; a scale of 0 or less turns the density
// into none or its negative.
constexpr WordRange limit_range{"", -100.0, 100.0};
constexpr WordRange count_range{"", 1.0, double(max_row), false, true};
constexpr WordRange scale_range{"SCALE", 0.0, 1e6, true};
constexpr WordRange xyz_range{"XYZ", -100.0, 100.0};

// A number of the section line that lies outside its range stops, naming
// the line.
void check(const WordRange& range, std::string_view word, double v, const std::string& typed, long number) {
  WordRange r = range;
  r.word = word;
  if (const std::string why = out_of_range(r, v); !why.empty())
    pdfexit(" Line " + std::to_string(number) + " of vq.mas: " + why + ": " + trimmed(typed));
}

// A number that cannot be read after its keyword would leave the setting
// as it was, unnoticed: it stops, naming the line.
template <class T>
void number_after(const std::string& line, std::string_view key, std::size_t skip, T& v, const std::string& typed,
                  long number) {
  if (!keyword_value(line, key, skip, v))
    pdfexit(" Line " + std::to_string(number) + " of vq.mas: no number after " + std::string(key) + ": " +
            trimmed(typed));
}

// line: upper-cased; typed: as typed, for the messages.
void section_line(PrbSection& s, const std::string& line, const std::string& typed, long number) {
  if (has(line, "SELECT")) {
    s.scale = 1.0;
    s.ang = has(line, "*ANG");
    if (has(line, "*ORT")) s.ort = true;
    read_label(line, "ATOM", 1, s.atom);
    number_after(line, "SCALE", 1, s.scale, typed, number);
    check(scale_range, "SCALE", s.scale, typed, number);
  } else if (has(line, "CUMORD")) {
    s.order = {has(line, "*SEC"), has(line, "*THI"), has(line, "*FOU")};
  } else if (has(line, "GRID")) {
    s.mode = has(line, "*3-POI") && !has(line, "*CRY") ? GridMode::plane : GridMode::crystal;
  } else if (has(line, "LIMITS")) {
    for (std::size_t k = 0; k < 3; ++k) {
      number_after(line, limit_words[k][0], 0, s.lo[k], typed, number);
      number_after(line, limit_words[k][1], 0, s.hi[k], typed, number);
      double n = s.np[k];
      number_after(line, limit_words[k][2], 0, n, typed, number);
      check(limit_range, limit_words[k][0], s.lo[k], typed, number);
      check(limit_range, limit_words[k][1], s.hi[k], typed, number);
      check(count_range, limit_words[k][2], n, typed, number);
      s.np[k] = int(n);
    }
  } else if (has(line, "ATOM")) {
    if (++s.atom_lines > 2) return;
    const std::size_t k = std::size_t(s.atom_lines - 1);
    read_label(line, "LABEL", 0, s.point_label[k]);
    Vec3 x = s.point_xyz[k];
    const std::size_t p = line.find("XYZ");
    if (p != std::string::npos) {
      if (!read_from(line, p + 4, x[0], x[1], x[2]))
        pdfexit(" Line " + std::to_string(number) + " of vq.mas: no three numbers after XYZ: " + trimmed(typed));
      for (const double v : x) check(xyz_range, "XYZ", v, typed, number);
      s.point_xyz[k] = x;
    }
  }
}

// The limits of each axis in order, and the map within the points that one
// run writes.
void check_grid(const PrbSection& s) {
  double points = 1.0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (s.lo[k] > s.hi[k])
      pdfexit(" LIMITS of the VQPRB section of vq.mas: " + std::string(limit_words[k][0]) + " = " +
              number_text(s.lo[k]) + " is above " + std::string(limit_words[k][1]) + " = " + number_text(s.hi[k]));
    // A plane has one point across it, whatever NZ says.
    if (!(k == 2 && s.mode == GridMode::plane)) points *= double(s.np[k]);
  }
  if (points > max_grid_points)
    pdfexit(" Too many grid points requested !  NX NY NZ = " + std::to_string(s.np[0]) + " " +
            std::to_string(s.np[1]) + " " + std::to_string(s.np[2]) + " give " + number_text(points) +
            " points; a map holds at most " + number_text(max_grid_points));
}

}  // namespace

void rdprbsec(PrbRun& run) {
  PrbSection& s = run.sec;
  s = PrbSection{};
  editmas();
  const int unit = vq_scratch_unit;
  if (!units().is_open(unit) && vqopen(unit, "vq.mas", "OLD", "FORMATTED", 0) != 0) pdfexit(" VQ.MAS file not found");
  bool in_section = false, section_seen = false;
  long number = 0;
  while (std::optional<std::string> rec = units().read_line(unit)) {
    ++number;
    std::string line = upper_case(std::string_view(*rec).substr(0, 256));
    if (line.starts_with("!")) continue;
    if (line.starts_with("CELL ")) {
      std::array<double, 6> c{};
      if (!read_from(line, 4, c[0], c[1], c[2], c[3], c[4], c[5])) {
        pdfexit(" Cannot read the six cell constants on line " + std::to_string(number) +
                " of vq.mas: " + trimmed(*rec));
      }
      s.cell = c;
      s.have_cell = true;
      continue;
    }
    if (!in_section) {
      in_section = has(line, "MODULE") && has(line, "VQPRB");
      section_seen = section_seen || in_section;
    } else if (has(line, "END") && has(line, "VQPRB")) {
      in_section = false;
    } else {
      section_line(s, line, *rec, number);
    }
  }
  units().close(unit);
  if (!s.have_cell) pdfexit(" No CELL card in vq.mas");
  if (!section_seen) pdfexit(" No VQPRB section (MODULE VQPRB ... END VQPRB) in vq.mas");
  if (s.atom.empty()) pdfexit(" No atom selected: SELECT ATOM label in the VQPRB section of vq.mas");
  check_grid(s);
  try {
    run.cell = Cell::from_constants(s.cell[0], s.cell[1], s.cell[2], s.cell[3], s.cell[4], s.cell[5]);
  } catch (const Error& e) {
    pdfexit(e.what());
  }
}

void prbtable(const PrbRun& run) {
  const int l = run.listing;
  write(l, "(80('-'))");
  write_line(l, "");
  write_line(l, " The table below shows the minimum data resolution required for meaningful");
  write_line(l, " refinement of anharmonic thermal parameters (Gram-Charlier coefficients),");
  write_line(l, " for each anisotropic atom. See: W.F. Kuhs, Acta Cryst. A48 (1992) 80-98.");
  write_line(l, "");
  write(l,
        "(' Atom',7x,'Principal M.D.A''s (A)',6x,' Min. resolution Qn '/40x,'sin(theta)/lambda'/41x,'n = 3',5x,' n = "
        "4')");
  // U of the file is referred to the axes a*, b*, c* scaled to unit length;
  // the principal axes are those of the Cartesian tensor.
  const Cell& c = run.cell;
  const Mat3 to_cart = double_(c.m, Mat3{{{c.ar, 0, 0}, {0, c.br, 0}, {0, 0, c.cr}}});
  for (const PrbAtom& a : run.atoms) {
    const Mat3 u = {{{a.u[0], a.u[3], a.u[4]}, {a.u[3], a.u[1], a.u[5]}, {a.u[4], a.u[5], a.u[2]}}};
    const Mat3 uc = trm(u, to_cart);
    std::array<double, 9> z{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) z[i + 3 * j] = uc[i][j];
    std::array<double, 3> e{};
    density::rho_diag(z, e);
    if (e[0] <= 0.0001) continue;
    const double g = std::pow(e[0] * e[1] * e[2], 0.3333333432674408);
    const double q3 = 0.8135765486160198 / std::sqrt(g) / (2.0 * std::numbers::pi);
    const double q4 = 0.9394372786996513 / std::sqrt(g) / (2.0 * std::numbers::pi);
    write(l, "(1x,a8,3f8.3,7x,f6.2,5x,f6.2)", padded(a.label, 8), std::sqrt(e[2]), std::sqrt(e[1]), std::sqrt(e[0]), q3,
          q4);
  }
}

}  // namespace vq::thermal
