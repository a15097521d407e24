// Space-group identification against the table of settings, crystal system
// and polar axes.
#include "setup/engine/spgid.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/geometry.hpp"
#include "setup/engine/cifsym.hpp"
#include "setup/engine/metric.hpp"
#include "spacegroup/origin.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::setup {


double rnormxr(double x) { return rnormx(x); }

bool meqrt(const SymOp& a, const SymOp& b) {
  constexpr double tol = 1e-6;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(a.rot[i][k] - b.rot[i][k]) > tol) return false;
    }
    double d = a.trans[i] - b.trans[i];
    d -= std::round(d);  // 1/2 and -1/2, 0 and 0.9999999 are one translation
    if (std::abs(d) > tol) return false;
  }
  return true;
}

void expandtocentrosymmetry(SetupModel& s) {
  const int n = s.npar.nops;
  s.sym.ops.resize(std::size_t(n) + 1);
  for (int k = 1; k <= n; ++k) {
    SymOp op = s.sym.ops[std::size_t(k)];
    for (auto& row : op.rot)
      for (double& x : row) x = -x;
    s.sym.ops.push_back(op);
  }
  s.npar.nopsx = 2 * n;
}

void transfermatricesfromshelx(SetupModel& s, int n) {
  Symm& m = s.symm;
  m.ops.clear();
  for (int l = 0; l < s.sym.nlt; ++l) {
    for (int k = 1; k <= n; ++k) {
      SymOp op = s.sym.ops[std::size_t(k)];
      for (std::size_t i = 0; i < 3; ++i) op.trans[i] = rnormx(op.trans[i] + s.sym.tlat[std::size_t(l)][i]);
      m.ops.push_back(op);
    }
  }
  m.nsym = int(m.ops.size());
}

void transfermatricesfromcif(SetupModel& s, int n) {
  Symm& m = s.symm;
  m.ops.assign(s.sym.ops.begin() + 1, s.sym.ops.begin() + 1 + n);
  m.nsym = n;
}

bool checkrtmat(const Symm& m, int nsg, const std::array<sg::Mat3d, 48>& r, const std::array<sg::Vec3d, 48>& t,
                int nlsg, const std::array<sg::Vec3d, 4>& l) {
  if (m.nsym != nsg * nlsg) return false;
  std::vector<SymOp> cand;
  cand.reserve(std::size_t(m.nsym));
  for (int j = 0; j < nsg; ++j) {
    for (int k = 0; k < nlsg; ++k) {
      SymOp op;
      op.rot = r[std::size_t(j)];
      for (std::size_t i = 0; i < 3; ++i) op.trans[i] = rnormx(t[std::size_t(j)][i] + l[std::size_t(k)][i]);
      cand.push_back(op);
    }
  }
  // Each of the structure's operators must be a different operator of the
  // group: a list that repeats an operator is not the group.
  std::vector<bool> used(cand.size(), false);
  for (const SymOp& op : m.ops) {
    bool found = false;
    for (std::size_t c = 0; c < cand.size(); ++c) {
      if (!used[c] && meqrt(op, cand[c])) {
        used[c] = true;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

void getcrystalsystem(Symm& m) {
  const int n = m.ispgr;
  static constexpr const char* names[] = {"",           "triclinic", "monoclinic", "orthorhombic",
                                          "tetragonal", "trigonal",  "hexagonal",  "cubic"};
  m.icryst = n < 3 ? 1 : n < 16 ? 2 : n <= 74 ? 3 : n < 143 ? 4 : n < 168 ? 5 : n <= 194 ? 6 : 7;
  m.crystalsystem = names[m.icryst];
}

void checkforpolaraxis(Symm& m) {
  m.ipolar = 0;
  m.polarkey = {1, 1, 1};
  m.cpolar1 = "none";
  m.cpolar2.clear();
  m.lpolar = {0, 0, 0};
  if (m.cent == "Y") return;
  for (std::size_t i = 0; i < 3; ++i) {
    bool polar = true;
    for (const SymOp& op : m.ops) {
      if (op.rot[i][i] != 1.0) polar = false;
    }
    m.lpolar[i] = polar ? 1 : 0;
  }
  struct Case {
    std::array<int, 3> axes;
    int ipolar;
    const char* short_list;
    const char* words;
  };
  static constexpr Case cases[] = {{{1, 1, 1}, 1, "a b c", "all axes"},       {{1, 1, 0}, 2, "a b", "the a & b axes"},
                                   {{1, 0, 1}, 3, "a c", "the a & c axes"},   {{0, 1, 1}, 4, "b c", "the b & c axes"},
                                   {{0, 0, 1}, 5, "c", "the c axis"},         {{0, 1, 0}, 6, "b", "the b axis"},
                                   {{1, 0, 0}, 7, "a", "the a axis"}};
  for (const Case& c : cases) {
    if (c.axes != m.lpolar) continue;
    m.ipolar = c.ipolar;
    m.cpolar1 = c.short_list;
    m.cpolar2 = c.words;
    for (std::size_t i = 0; i < 3; ++i) {
      if (m.lpolar[i] != 0) m.polarkey[i] = 0;
    }
    write(warning_channel,
          "(' * * * COMMENT: This space group has a polar axis',              ' (floating origin) along ',a)",
          m.cpolar2);
    return;
  }
}

namespace {

bool is_inversion(const SymOp& op) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(op.rot[i][k] - (i == k ? -1.0 : 0.0)) > 1e-6) return false;
  return true;
}

// x modulo whole cells within 1e-6 of 0.
bool whole_cells(double x) { return std::abs(x - std::round(x)) < 1e-6; }

// The list holds the inversion at the origin (its lattice copies included,
// so modulo whole cells).
bool centre_at_origin(const std::vector<SymOp>& ops) {
  return std::any_of(ops.begin(), ops.end(), [](const SymOp& op) {
    return is_inversion(op) && whole_cells(op.trans[0]) && whole_cells(op.trans[1]) && whole_cells(op.trans[2]);
  });
}

// The translation of a moved operator into [0, 1), on its 24th where it
// lies within 1e-6 of one (the table's translations are 24ths).
SymOp moved(const SymOp& op, const Vec3& w) {
  SymOp m = sg::moved_operator(op, w);
  for (double& t : m.trans) {
    t -= std::floor(t);
    const double r = std::round(t * 24.0) / 24.0;
    if (std::abs(t - r) < 1e-6) t = r;
    if (t >= 1.0) t = 0.0;
  }
  return m;
}

bool same_rotation(const SymOp& a, const SymOp& b, double sign) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(a.rot[i][k] - sign * b.rot[i][k]) > 1e-6) return false;
  return true;
}

double determinant(const SymOp& op) {
  const auto& r = op.rot;
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// "F d -3 m (No. 227)"; with ", origin choice 2" for a row of two origin choices.
std::string hm_text(int row, bool choice) {
  std::string text = trimmed(sg::sghmsymbol2(row)) + " (No. " + std::to_string(sg::sgnum(row));
  if (choice && sg::sgset(row) != 0) text += ", origin choice " + std::to_string(sg::sgset(row));
  return text + ")";
}

}  // namespace

void getspacegroup(SetupModel& s, int nopsx, int nops, int lun, int lcif) {
  (void)nops;
  Symm& m = s.symm;
  m.symminit();
  if (lcif == 1) {
    transfermatricesfromcif(s, nopsx);
  } else {
    transfermatricesfromshelx(s, nopsx);
  }
  // An operator that does not map the cell's metric onto itself belongs to
  // no symmetry of this lattice (a 4-fold axis in a monoclinic cell): the
  // structure it builds would have contacts and sites that do not exist.
  for (const SymOp& op : m.ops) {
    if (keeps_metric(op, s.metric.g)) continue;  // (no metric before a cell is read)
    if (const std::string fault = operator_cell_fault(op, s.metric.cell); !fault.empty())
      throw Error(" * * * FATAL: " + fault);
  }

  // A centrosymmetric list is identified with a row that holds the
  // inversion at its origin: the refinement takes a centrosymmetric
  // structure with its inversion centre at the origin (LATT C), and a list
  // whose centre lies elsewhere (origin choice 1) is set up in that origin.
  const bool centric_list = std::any_of(m.ops.begin(), m.ops.end(), is_inversion);
  const sg::SettingMatch match = sg::find_setting(m.ops, centric_list);
  if (match.row == 0) {
    write(lun, "(/1x,'SPACE GROUP: unknown'/)");
    return;
  }
  const int row = match.row;
  sg::GetSpec g;
  g.gsphall(sg::sghallsymbol(row));
  m.ispgr = sg::sgnum(row);
  m.row = row;
  m.lcif = lcif;
  m.origin = match.origin;
  m.cent.assign(1, g.gspcentricc() == "C" ? 'Y' : 'N');
  m.lattice = g.gsplatticetypec();
  getcrystalsystem(m);
  checkforpolaraxis(m);
  write(lun, "(/1x,'SPACE GROUP number: ',i0)", m.ispgr);
  write(lun,
        "(1x,'Hall symbol: ',a,1x,'H-M symbol: ',a,1x,                'Polar axes: ',a)",
        sg::sghallsymbol(row), sg::fit(sg::sghmsymbol2(row), 14), m.cpolar1);
  write(lun,
        "(1x,'Lattice setting = ',a,5x,                               'Centrosymmetric = ',a,5x,'Crystal "
        "system = ', a/)",
        m.lattice, m.cent, m.crystalsystem);
  if (match.moved()) {
    if (centric_list && !centre_at_origin(m.ops)) {
      write(lun, "(1x,'Origin: the inversion centre at ',a,' of the coordinates read is the origin of this setting'/)",
            sg::origin_text(m.origin));
    } else {
      write(lun, "(1x,'Origin: this setting has its origin at ',a,' of the coordinates read'/)",
            sg::origin_text(m.origin));
    }
  }
  m.icent = m.cent == "Y" ? 1 : 0;
}

std::string identify_representatives(SetupModel& s, int lun) {
  ensure_identity(s);
  CountRecord& np = s.npar;
  // (getspacegroup leaves icent 0 when no setting matches.)
  const bool centric = s.symm.icent == 1;
  np.nopsx = np.nops;
  if (centric) expandtocentrosymmetry(s);
  getspacegroup(s, np.nopsx, np.nops, lun, 0);
  // Operators that make no group would give false equivalents and site
  // multiplicities, and a structure factor of another structure.
  const std::vector<SymOp> reps(s.sym.ops.begin() + 1, s.sym.ops.begin() + 1 + np.nops);
  std::size_t at = 0;
  const std::string why = space_group_fault(s, reps, centric, at);
  if (why.empty()) return "";
  const std::vector<std::string>& source = s.sym.source;
  const std::size_t k = at + 1;
  const std::string where = k < source.size() && !source[k].empty() ? source[k] : "the symmetry operators";
  return " * * * FATAL: " + where + ": " + why;
}

void move_origin(SetupModel& s) {
  Symm& m = s.symm;
  if (m.ispgr == 0 || m.origin == Vec3{}) return;
  const Vec3 w = m.origin;
  const bool centric = m.cent == "Y";
  const bool centre_was_off = centric && !centre_at_origin(m.ops);

  // The operators: every one of the module's list, and those of record sym.
  for (SymOp& op : m.ops) op = moved(op, w);
  const int n = std::min(s.npar.nopsx, int(s.sym.ops.size()) - 1);
  for (int k = 1; k <= n; ++k) s.sym.ops[std::size_t(k)] = moved(s.sym.ops[std::size_t(k)], w);

  // The positions, of the dummy atoms too (and their copies behind the atoms).
  CountRecord& np = s.npar;
  for (int i = 1; i <= np.nat; ++i) {
    for (std::size_t c = 0; c < 3; ++c) s.param.xyz[std::size_t(i)][c] -= w[c];
  }
  for (int d = 1; d <= np.ndum; ++d) {
    Vec3& x = s.atom.xdum[std::size_t(d)];
    const std::size_t copy = std::size_t(np.nat + d);
    const bool copied = copy < s.param.xyz.size() && s.param.xyz[copy] == x;
    for (std::size_t c = 0; c < 3; ++c) x[c] -= w[c];
    if (copied) s.param.xyz[copy] = x;
  }

  // The representatives of the moved list: one operator per rotation
  // modulo the lattice, a proper rotation of each pair +R, -R when the
  // group holds the inversion (at the origin now), the identity first.
  auto in_lattice = [&](const Vec3& d) {
    for (int l = 0; l < s.sym.nlt; ++l) {
      const Vec3& u = s.sym.tlat[std::size_t(l)];
      if (whole_cells(d[0] - u[0]) && whole_cells(d[1] - u[1]) && whole_cells(d[2] - u[2])) return true;
    }
    return false;
  };
  std::vector<SymOp> reps = {SymOp::identity()};
  auto covered = [&](const SymOp& o) {
    for (const SymOp& r : reps) {
      const Vec3 diff{o.trans[0] - r.trans[0], o.trans[1] - r.trans[1], o.trans[2] - r.trans[2]};
      const Vec3 sum{o.trans[0] + r.trans[0], o.trans[1] + r.trans[1], o.trans[2] + r.trans[2]};
      if (same_rotation(o, r, 1.0) && in_lattice(diff)) return true;
      if (centric && same_rotation(o, r, -1.0) && (in_lattice(diff) || in_lattice(sum))) return true;
    }
    return false;
  };
  for (const bool proper : {true, false}) {
    for (const SymOp& op : m.ops) {
      if ((determinant(op) > 0.0) == proper && !covered(op)) reps.push_back(op);
    }
  }
  const int nrep = int(reps.size());
  if (m.lcif == 1) {
    np.nops = nrep;  // record sym keeps the full list, moved
  } else {
    s.sym.ops.assign(1, SymOp{});
    for (const SymOp& r : reps) s.sym.ops.push_back(r);
    if (centric) {
      for (const SymOp& r : reps) {
        SymOp inv = r;
        for (auto& row : inv.rot)
          for (double& x : row) x = -x;
        s.sym.ops.push_back(inv);
      }
    }
    np.nops = nrep;
    np.nopsx = centric ? 2 * nrep : nrep;
  }
  m.icent = centric ? 1 : 0;
  const std::size_t code = std::string_view("PIRFABC").find(m.lattice.empty() ? 'P' : m.lattice[0]);
  np.ilatt = (code == std::string_view::npos ? 1 : int(code) + 1) * (centric ? 1 : -1);

  // The cards from the moved operators, in place of those read.
  s.symcards.clear();
  symmetry_card(s, ff::format("(a4,2x,3(a:,1x))", "LATT", centric ? "C" : "A", m.lattice.substr(0, 1)));
  for (std::size_t k = 1; k < reps.size(); ++k) {
    std::string card;
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) card += ",";
      scout(card, reps[k].rot[i], reps[k].trans[i]);
    }
    symmetry_card(s, "SYMM " + card);
  }

  std::vector<std::string> note;
  if (centre_was_off) {
    note = {" * * * COMMENT: The space group of the input, " + hm_text(m.row, false) +
                ", has its inversion centre at " + sg::origin_text(w) + ", not at the origin:",
            "       the set-up moves the origin onto it" +
                (sg::sgset(m.row) != 0 ? " (origin choice " + std::to_string(sg::sgset(m.row)) + ")" : std::string()) +
                ", where the refinement takes the centre",
            "       of a centrosymmetric structure to be: positions x', y', z' = " + sg::moved_coordinates_text(w) +
                " of the input (|F| stays as it is)"};
  } else {
    note = {" * * * COMMENT: The operators of the input are those of " + hm_text(m.row, true) +
                " with its origin at " + sg::origin_text(w) + ":",
            "       the set-up moves the origin to that of the table: positions x', y', z' = " +
                sg::moved_coordinates_text(w) + " of the input (|F| stays as it is)"};
  }
  for (const std::string& line : note) {
    write_line(s.inout.lunout, line);
    write_line(warning_channel, line);
  }
}

void symmetry_card(SetupModel& s, const std::string& card) { s.symcards.push_back(card); }

void write_symmetry_cards(SetupModel& s) {
  const bool latt = std::any_of(s.symcards.begin(), s.symcards.end(),
                                [](const std::string& card) { return card.rfind("LATT", 0) == 0; });
  if (!latt) write_line(s.inout.lunmas, ff::format("(a4,2x,3(a:,1x))", "LATT", "C", "P"));
  for (const std::string& card : s.symcards) write_line(s.inout.lunmas, card);
  s.symcards.clear();
}

}  // namespace vq::setup
