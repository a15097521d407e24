// Space-group identification against the table of settings, crystal system
// and polar axes.
#include "setup/engine/spgid.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/geometry.hpp"
#include "setup/engine/cifsym.hpp"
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

  sg::GetSpec g;
  std::array<sg::Mat3d, 48> r{};
  std::array<sg::Vec3d, 48> t{};
  std::array<sg::Vec3d, 4> l{};
  for (int row = 1; row <= sg::sgdata(); ++row) {
    g.gsphall(sg::sghallsymbol(row));
    if (g.gsperror() != 0) continue;
    const int nsg = g.gspnsym();
    const int nlsg = g.gspnlatt();
    if (nsg * nlsg != m.nsym) continue;
    g.gspseitzmatrices(r, t);
    g.gsptransmatrices(l);
    if (!checkrtmat(m, nsg, r, t, nlsg, l)) continue;

    m.ispgr = sg::sgnum(row);
    m.cent.assign(1, g.gspcentricc() == "C" ? 'Y' : 'N');
    const std::string lattice = g.gsplatticetypec();
    getcrystalsystem(m);
    checkforpolaraxis(m);
    write(lun, "(/1x,'SPACE GROUP number: ',i0)", m.ispgr);
    write(lun,
          "(1x,'Hall symbol: ',a,1x,'H-M symbol: ',a,1x,                'Polar axes: ',a)",
          sg::sghallsymbol(row), sg::fit(sg::sghmsymbol2(row), 14), m.cpolar1);
    write(lun,
          "(1x,'Lattice setting = ',a,5x,                               'Centrosymmetric = ',a,5x,'Crystal "
          "system = ', a/)",
          lattice, m.cent, m.crystalsystem);
    m.icent = m.cent == "Y" ? 1 : 0;
    return;
  }
  write(lun, "(/1x,'SPACE GROUP: unknown'/)");
}

}  // namespace vq::setup
