// The normal-mode transfer program's driver.
#include <algorithm>
#include <climits>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/eigen.hpp"
#include "thermal/mod2.hpp"
#include "thermal/modstops.hpp"
#include "thermal/words.hpp"

namespace vq::thermal {

namespace {

const char* const dashes = "(80('-'))";

// The next logical line of unit, parsed, and the number of its (last) line
// in count; a missing line stops the program, and so do a control byte and a
// line longer than 255 characters (the copy of vq.mas holds none).
ParsedLine next_line(int listing, int unit, const std::string& file, long& count) {
  ParsedLine pl;
  int eof = 0;
  int length = 0;
  try {
    length = rline(unit, pl.line, eof, 255, true);
  } catch (const Error& e) {
    // The scratch copy of vq.mas has no name of its own.
    mod_stop(listing, " * * * " + (units().name(unit).empty() ? file : std::string()) + e.what());
  }
  if (eof != 0) mod_end_of_file(listing, file);
  count = units().record_number(unit);
  if (length > 255)
    mod_stop(listing, " * * * Line " + std::to_string(count) + " of " + file + " is longer than 255 characters");
  freefm(pl);
  return pl;
}

void u_heading(int l) { write(l, "(1x,'Atom  ',6(8x,a3))", "U11", "U22", "U33", "U12", "U13", "U23"); }

void write_u(int l, const std::string& label, const Sym6& u) { write(l, "(1X,a8,6(F11.6))", padded(label, 8), u); }

// TITL and CELL of vq.mas: the compound id and the cell.
void read_master(Mod2Run& run) {
  const int l = run.listing;
  editmas();
  int unit = run.master;
  if (!units().is_open(unit)) {
    std::string name(1, ' ');
    if (const int rc = ofile(unit, "", "", "", "mas", 0, name, "OLD"); rc != 0)
      mod_stop(l, ff::format("( ' * * * Open error on output file (', A, '):', I6)", "vq.mas", rc));
  }
  write(l, "(34('-'),a11,34('-'))", "START INPUT");
  long count = 0;
  bool have_title = false, have_cell = false;
  std::array<double, 6> c{};
  while (!have_title || !have_cell) {
    const ParsedLine pl = next_line(l, unit, "vq.mas", count);
    if (pl.nword < 1) continue;
    write_list(l, trimmed(pl.line));
    if (pl.word[0].starts_with("TITL") && !have_title) {
      run.cid = pl.word[1].substr(0, 8);
      have_title = true;
    } else if (pl.word[0] == "CELL") {
      if (pl.nnum < 6) mod_stop(l, " * * * CELL line " + std::to_string(count) + " of vq.mas: six numbers expected");
      std::copy_n(pl.num.begin(), 6, c.begin());
      have_cell = true;
    }
  }
  cfile(unit);
  try {
    run.cell = Cell::from_constants(c[0], c[1], c[2], c[3], c[4], c[5]);
  } catch (const Error& e) {
    mod_stop(l, e.what());
  }
}

void list_cell(Mod2Run& run) {
  const int l = run.listing;
  const Cell& c = run.cell;
  run.a = c.m;
  run.nmat = double_(c.m, Mat3{{{c.ar, 0, 0}, {0, c.br, 0}, {0, 0, c.cr}}});
  write(l, "('     Direct cell: ',3f9.5,3x,3f9.3)", c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  write(l, "(' Reciprocal cell: ',3f9.5,3x,3f9.3)", c.ar, c.br, c.cr, c.alphar, c.betar, c.gammar);
  write(l, "('    Cell volume : ',f10.4,23x,'Wavelength : ',f10.4)", c.volume, 0.71073);
  write(l, "(' Metric tensors',10x,'Direct',25x,'Reciprocal')");
  for (std::size_t i = 0; i < 3; ++i) write(l, "(10x,3f10.4,5x,3f10.4)", c.g[i], c.gr[i]);
  write(l, dashes);
  auto matrices = [&](const Mat3& p, const Mat3& q) {
    write(l, "(13X,'Coordinates',24X,'Vibration tensors'/)");
    for (std::size_t i = 0; i < 3; ++i) write(l, "((3(1X,F10.5),5X,3(1X,F10.5)))", p[i], q[i]);
  };
  write(l, "(' Transformation matrices from crystal system to ',        'Cartesian system')");
  matrices(run.a, run.nmat);
  Mat3 ai{};
  double det = 0.0;
  smi3(run.a, ai, det);
  smi3(run.nmat, run.ninv, det);
  write(l, "(/18X,' Matrices for the inverse transformations')");
  matrices(ai, run.ninv);
  write(l, dashes);
}

// The numbers of an atom of vq_mod2.inp.  The molecule of a frequency
// calculation lies within nanometres of its origin (the listing shows the
// positions in F11.6); a mean-square displacement of 10 A**2, an r.m.s.
// amplitude of 3 A, is no vibration that a crystal holds.
constexpr std::array<WordRange, 3> position_words = {
    WordRange{"x", -999.999, 999.999, false, false, "A"}, WordRange{"y", -999.999, 999.999, false, false, "A"},
    WordRange{"z", -999.999, 999.999, false, false, "A"}};
constexpr std::array<WordRange, 6> tensor_words = {
    WordRange{"U11", -10.0, 10.0, false, false, "A**2"}, WordRange{"U22", -10.0, 10.0, false, false, "A**2"},
    WordRange{"U33", -10.0, 10.0, false, false, "A**2"}, WordRange{"U12", -10.0, 10.0, false, false, "A**2"},
    WordRange{"U13", -10.0, 10.0, false, false, "A**2"}, WordRange{"U23", -10.0, 10.0, false, false, "A**2"}};

// vq_mod2.inp: the groups, their atoms with parameter-file numbers,
// positions and tensors.
void read_input(Mod2Run& run) {
  const int l = run.listing;
  int unit = run.input;
  std::string name(1, ' ');
  if (const int rc = ofile(unit, "", "", "mod2", "inp", 0, name, "OLD"); rc != 0)
    mod_stop(l, ff::format("( ' * * * Open error on output file (', A, '):', I6)", "vq_mod2.inp", rc));
  const std::string file = "vq_mod2.inp";
  run.label1.assign(1, "");
  run.parnum.assign(1, 0);
  run.xcalc.assign(1, Vec3{});
  run.ucalc.assign(1, Sym6{});
  long count = 0;
  for (;;) {
    const ParsedLine pl = next_line(l, unit, file, count);
    if (pl.nword < 1) continue;
    const std::string& w = pl.word[0];
    if (w.starts_with("END")) break;
    // Numbers outside a group are atoms that the count of a GROUP line
    // leaves out (or a GROUP line lost): they would be dropped unnoticed.
    if (w != "GROUP" && pl.nnum > 0 && !w.starts_with("TITL"))
      mod_stop(l, " * * * Line " + std::to_string(count) + " of vq_mod2.inp holds numbers outside a GROUP (is the " +
                      "number of atoms of the GROUP line above it too small?): " + trimmed(pl.line));
    if (w != "GROUP") continue;
    const double atoms = pl.nnum > 0 ? pl.num[0] : 0.0;
    if (!(atoms >= 1.0) || atoms > 1e7)
      mod_stop(l, " * * * GROUP line " + std::to_string(count) + " of vq_mod2.inp: no number of atoms");
    if (atoms != std::floor(atoms))
      mod_stop(l, " * * * GROUP line " + std::to_string(count) + " of vq_mod2.inp: " + number_text(atoms) +
                      " atoms is no whole number: " + trimmed(pl.line));
    Group g;
    g.first = int(run.label1.size());
    g.last = g.first + int(atoms) - 1;
    for (int i = g.first; i <= g.last; ++i) {
      const ParsedLine a = next_line(l, unit, file, count);
      if (a.nword < 1 || a.nnum < 4)
        mod_stop(
            l, " * * * Line " + std::to_string(count) +
                   " of vq_mod2.inp: a label, the parameter-file atom number and x, y, z expected: " + trimmed(a.line));
      for (std::size_t k = 0; k < 3; ++k)
        if (const std::string why = out_of_range(position_words[k], a.num[k + 1]); !why.empty())
          mod_stop(l, " * * * Line " + std::to_string(count) + " of vq_mod2.inp: " + why + ": " + trimmed(a.line));
      const ParsedLine b = next_line(l, unit, file, count);
      if (b.nnum < 6)
        mod_stop(l, " * * * Line " + std::to_string(count) +
                        " of vq_mod2.inp: U11 U22 U33 U12 U13 U23 expected: " + trimmed(b.line));
      for (std::size_t k = 0; k < 6; ++k)
        if (const std::string why = out_of_range(tensor_words[k], b.num[k]); !why.empty())
          mod_stop(l, " * * * Line " + std::to_string(count) + " of vq_mod2.inp: " + why + ": " + trimmed(b.line));
      run.label1.push_back(a.word[0].substr(0, 8));
      // A number beyond the range of int names no atom either; it is held
      // to that range so that the message shows its sign.
      run.parnum.push_back(int(std::clamp(a.num[0], -double(INT_MAX), double(INT_MAX))));
      run.xcalc.push_back({a.num[1], a.num[2], a.num[3]});
      run.ucalc.push_back({b.num[0], b.num[1], b.num[2], b.num[3], b.num[4], b.num[5]});
    }
    if (g.first == g.last)
      mod_stop(l, " * * * Atom " + run.label1[std::size_t(g.first)] + " is the only atom of group " +
                      std::to_string(run.groups.size() + 1) + " of vq_mod2.inp: no local axes can be built for it");
    run.groups.push_back(g);
  }
  cfile(unit);
  const int n = int(run.label1.size()) - 1;
  if (n == 0) mod_stop(l, " * * * No GROUP of atoms in vq_mod2.inp");
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      if (run.parnum[std::size_t(i)] == run.parnum[std::size_t(j)])
        mod_stop(l, ff::format("('Atom ',i3,' and Atom ',i3,' has the same name')", i, j));
}

int vqmod2(Mod2Run& run) {
  const int l = run.listing;
  vqstartup();
  {
    std::string name(1, ' ');
    if (const int rc = ofile(run.listing, "", "", "mod2", "out", 0, name, "UNKNOWN,LISTING"); rc != 0)
      vqexit(ff::format("( ' * * * Open error on output file (', A, '):', I6)", trimmed(name), rc));
    units().set_listing(run.listing);
  }
  read_master(run);
  list_cell(run);
  read_input(run);

  const int n = int(run.label1.size()) - 1;
  Mod2Atoms at;
  at.resize(n);
  for (int i = 1; i <= n; ++i) {
    at.label[std::size_t(i)] = run.label1[std::size_t(i)];
    at.x[std::size_t(i)] = run.xcalc[std::size_t(i)];
    at.u[std::size_t(i)] = run.ucalc[std::size_t(i)];
  }
  run.codes.assign(std::size_t(n) + 2, AxisCodes{});
  run.icon.assign(std::size_t(n) + 2, {});

  // The calculated geometry: neighbours, axes and the tensors in local form.
  write(l, dashes);
  write_list(l, "Number of groups = ", int(run.groups.size()));
  write(l, dashes);
  write_line(l, " Input from VQ_MOD2.INP (frequency calculation)");
  write(l, dashes);
  for (std::size_t gi = 0; gi < run.groups.size(); ++gi) {
    Group& g = run.groups[gi];
    const int number = int(gi) + 1;
    write_list(l, " GROUP ", number, " from Atom ", g.first, " to ", g.last);
    prp(l, g.first, g.last, at);
    delmsda(l, g.first, g.last, at);
    write_line(l, " Atomic connectivity");
    write(l, "('Atom to ',4(' Atom   Distance'))");
    write(l, dashes);
    con(g.first, g.last, l, at, run.icon);
    write(l, dashes);
    g.linear = grlin(g.first, g.last - g.first + 1, run.icon, at) == 0;
    setloc(g.first, g.last, run.icon, at, run.codes);
    for (int i = g.first; i <= g.last; ++i)
      if (!g.linear && run.codes[std::size_t(i)][4] == 0)
        mod_stop(l, " * * * No local coordinate system for atom " + at.label[std::size_t(i)] +
                        ": all its neighbours lie on the line to the nearest one");
    setcor(number, g, l, at, run.codes);
    write_line(l, " Calculated ADPs in local systems");
    write(l, dashes);
    u_heading(l);
    for (int i = g.first; i <= g.last; ++i) {
      const Mat3 r = transposed(at.axes[std::size_t(i)]);
      run.ucalc[std::size_t(i)] = utob(trm(btou(at.u[std::size_t(i)]), r));
      write_u(l, run.label1[std::size_t(i)], run.ucalc[std::size_t(i)]);
    }
    write(l, dashes);
  }

  // The refined model, cut down to the atoms of vq_mod2.inp in their order.
  ParModel model = rdpar(l, run.par, run.cid);
  const int natoms = int(model.atoms.size());
  if (natoms < n) mod_stop(l, ff::list("Too many atoms on VQ_MOD2.INP"));
  for (int i = 1; i <= n; ++i) {
    const int k = run.parnum[std::size_t(i)];
    if (k < 1 || k > natoms)
      mod_stop(l, ff::format("(a,a,a,i0,a,i0,a)", " * * * Atom ", run.label1[std::size_t(i)],
                             " of vq_mod2.inp names atom ", k, " of vq.inp, which holds atoms 1 to ", natoms, "."));
    const ParAtom& p = model.atoms[std::size_t(k - 1)];
    at.label[std::size_t(i)] = p.label.substr(0, 8);
    at.x[std::size_t(i)] = p.xyz;
    std::copy_n(p.u.begin(), 6, at.u[std::size_t(i)].begin());
    // An isotropic atom holds Uiso alone: its tensor is Uiso N^-1 N^-T.
    if (p.tp() <= 1) {
      const Mat3 iso = {{{p.u[0], 0, 0}, {0, p.u[0], 0}, {0, 0, p.u[0]}}};
      at.u[std::size_t(i)] = utob(trm(iso, run.ninv));
    }
  }
  write(l, dashes);
  write_line(l, " Input from VQ.INP (refined parameters)");
  prp(l, 1, n, at);
  trmx(1, n, run.a, at);
  trmu(1, n, run.nmat, at);
  write(l, "(10X,' Atomic parameters in Cartesian crystal system'/)");
  write(l, dashes);
  prp(l, 1, n, at);
  run.dms1 = delmsda(l, 1, n, at);
  for (std::size_t gi = 0; gi < run.groups.size(); ++gi) {
    const Group& g = run.groups[gi];
    setcor(int(gi) + 1, g, l, at, run.codes);
    write(l, "(10x,' Refined ADPs in atomic local systems ')");
    write(l, dashes);
    u_heading(l);
    for (int i = g.first; i <= g.last; ++i)
      write_u(l, at.label[std::size_t(i)], utob(trm(btou(at.u[std::size_t(i)]), transposed(at.axes[std::size_t(i)]))));
  }

  // The calculated tensors in the crystal system: the same local form on the
  // refined geometry.
  write(l, dashes);
  write_line(l, " Calculated ADPs in the crystal system");
  write(l, dashes);
  u_heading(l);
  Mod2Atoms calc = at;
  for (int i = 1; i <= n; ++i) {
    const Mat3 t = double_(transposed(at.axes[std::size_t(i)]), run.nmat);
    Mat3 ti{};
    double det = 0.0;
    smi3(t, ti, det);
    run.ucalc[std::size_t(i)] = utob(trm(btou(run.ucalc[std::size_t(i)]), ti));
    write_u(l, at.label[std::size_t(i)], run.ucalc[std::size_t(i)]);
    calc.u[std::size_t(i)] = run.ucalc[std::size_t(i)];
  }
  write(l, dashes);
  trmu(1, n, run.nmat, calc);
  // A tensor that is not positive definite (a mode of the calculation that
  // was left out, a slip of the input) describes no vibration; it goes to
  // vq_mod2.res as it is, for the user to judge.
  for (int i = 1; i <= n; ++i) {
    const Mat3 t = btou(calc.u[std::size_t(i)]);
    std::array<double, 9> z{};
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) z[r + 3 * c] = t[r][c];
    std::array<double, 3> e{};
    density::rho_diag(z, e);
    if (e[0] > 0.0) continue;
    const std::string warning =
        ff::format("(a,a,a,3f10.6,a)", ff::ItemList(" * * * WARNING: the calculated tensor of ",
                                                     trimmed(at.label[std::size_t(i)]),
                                                     " is not positive definite: its principal mean-square "
                                                     "displacements are",
                                                     e, " A**2"),
                   ff::Overflow::widen);
    write_line(l, warning);
    vqtextio(warning);
  }
  run.dms2 = delmsda(l, 1, n, calc);
  cdms(l, at, run.icon, run.dms1, run.dms2);

  // vq.inp again, whole, with the calculated tensors.
  model = rdpar(l, run.par, run.cid);
  for (int i = 1; i <= n; ++i) {
    ParAtom& p = model.atoms[std::size_t(run.parnum[std::size_t(i)] - 1)];
    std::copy_n(run.ucalc[std::size_t(i)].begin(), 6, p.u.begin());
    // An atom given a calculated tensor is anisotropic from now on.
    if (p.ints[5] < 2) p.ints[5] = 2;
  }
  wrpar(l, run.par, run.cid, model);
  return 0;
}

}  // namespace

int run_vqmod2() {
  Mod2Run run;
  return run_with_listing(run.listing, [&] { return vqmod2(run); });
}

}  // namespace vq::thermal
