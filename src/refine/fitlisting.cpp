// The refinement listing blocks of each pass.
#include "refine/fitlisting.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsqutil.hpp"
#include "refine/modules.hpp"
#include "refine/prlim.hpp"

namespace vq::refine {

namespace {

// A label up to its first blank.
std::string first_word(std::string_view s) {
  // With no blank in the label, find returns npos and substr(0, npos) keeps all of it; a label
  // that starts with a blank gives an empty word.
  const std::size_t b = s.find(' ');
  return std::string(s.substr(0, b));
}

// Label of atom j (dummy atoms included) up to its first blank; blank for a
// number outside the atom list (no axis atom).
std::string atom_word(const Model& m, int j) {
  // Atom numbers are 1-based. The test for j < 1 is needed for 0, which would pass the size test
  // and then index before the first label.
  if (j < 1 || std::size_t(j) > m.atoms.atom.size()) return "";
  return first_word(m.atoms.atom[std::size_t(j - 1)]);
}

}  // namespace

// ------------------------------------------------------------ owner labels --

OwnerLabels::OwnerLabels(const Model& m) {
  // The table spans items lo_..hi, so item i sits at index i - lo_. With u = 2 and hi = 5 there
  // are 8 entries: item -2 at index 0, item 0 at index 2, item 5 at index 7.
  const int u = std::max(m.npar.nz, m.npar.nq);
  const int hi = std::max(m.nparame.newnat, m.npar.na);
  lo_ = -u;
  na_ = m.npar.na;
  try {
    // blank_ is already set here, because member initializers run before the constructor body.
    // Item 0 and the items na_+1..hi keep this blank text. A negative size would wrap to a huge
    // count and end in length_error, hence the second handler.
    e_.assign(std::size_t(hi + u + 1), blank_);
  } catch (const std::bad_alloc&) {
    vqexit("Atlab allocation error");
  } catch (const std::length_error&) {
    vqexit("Atlab allocation error");
  }
  // Item -k goes to index u - k, so the numbers fill the front of the table in reverse: with u =
  // 3, number 1 is at index 2 and number 3 at index 0.
  for (int k = 1; k <= u; ++k) e_[std::size_t(-k - lo_)] = ff::format("(i8)", k);
  for (int i = 1; i <= na_; ++i) {
    // Right-justified, as the owner column lines up on the right.
    std::string s = i <= int(m.atoms.atom.size()) ? trimmed(padded(m.atoms.atom[std::size_t(i - 1)], 8)) : "";
    // Leading blanks go first, so that the padding below depends on the visible text alone.
    const std::size_t lead = s.find_first_not_of(' ');
    s = lead == std::string::npos ? std::string() : s.substr(lead);
    // The subtraction is unsigned, so s must not be longer than 8 characters. "C(1)" gets four
    // blanks in front; an empty s becomes eight blanks.
    e_[std::size_t(i - lo_)] = std::string(8 - s.size(), ' ') + s;
  }
}

// The upper bound is na_, not the end of the table; the entries beyond na_ are blank anyway. The
// result refers to a member, so it must not outlive this object.
const std::string& OwnerLabels::operator()(int item) const {
  if (item < lo_ || item > na_) return blank_;
  return e_[std::size_t(item - lo_)];
}

// ------------------------------------------------------------- S/E, philis --

// "C(1)/X", "2/K1", "SCALE": an owner (atom label, kappa set or scale
// factor number, blank for the global items) and a slot label.
std::string parameter_name(const Model& m, std::string_view owner, int slot) {
  std::string o(owner);
  // For an all-blank owner find_first_not_of gives npos, and the min turns that into erasing the
  // whole text; the name is then the label without a slash.
  o.erase(0, std::min(o.size(), o.find_first_not_of(' ')));
  o = trimmed(o);
  std::string label = slot >= 1 && slot <= 75 ? trimmed(m.lab.label[std::size_t(slot - 1)]) : std::string("?");
  return o.empty() ? label : o + "/" + label;
}

int se_figure(double ratio) {
  // The exponent field of E6.1 is the last three characters ("E+01"), or the
  // last four for exponents beyond 99 (".1+121", ".1-119"), where the sign
  // takes the place of the E.
  const std::string f = ff::format("(e6.1)", ratio);
  // The last sign in the text is the one of the exponent. For a ratio of 0.05 the text is
  // ".5E-01", so the characters from the sign on read as -1.
  std::size_t p = f.find_last_of("+-");
  if (p == std::string::npos || p == 0) return 0;  // NaN, Inf, or asterisks: no exponent to read
  int e = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over and a minus is kept.
  const char* first = f.data() + p + (f[p] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(first, f.data() + f.size(), e);
  if (ec != std::errc() || ptr != f.data() + f.size()) return 0;
  // The E form has its mantissa between 0.1 and 1, one power of ten above the usual notation: 0.05
  // gives -1 - 1 = -2, as in 5 x 10^-2.
  return e - 1;
}

void philis(const Model& m, double x, double& mosaic, double& domain) {
  // Both results are cleared first, so each path below sets just what it can derive and leaves the
  // other at 0.
  mosaic = 0.0;
  domain = 0.0;
  if (x <= 0.0) return;
  const auto& np = m.npar;
  const auto& c = m.cnst;
  if (np.iext == 1) {
    // Here one parameter yields both figures: the spread falls as 1/x while the size grows with x.
    // Their product, ss * wave * 1e-4, does not depend on x.
    mosaic = np.idistr == 1 ? c.ss1 / x : np.idistr == 2 ? c.ss2 / x : 0.0;
    domain = x * c.wave * 1e-4;
    return;
  }
  // From here on only one figure is set, the size for itypex 2 and the spread otherwise.
  // write_mosaic_block works out the other one from the mean over the three axes.
  if (np.itypex == 2) {
    domain = 1e-4 * c.wave / std::sqrt(x);
    return;
  }
  // imosaic chooses how x relates to the spread before scaling: x = 4 gives 0.5 for code 0 and 2
  // for code 1. Other codes give 0.
  mosaic = np.imosaic == 0 ? 1.0 / std::sqrt(x) : np.imosaic == 1 ? std::sqrt(x) : 0.0;
  mosaic *= np.idistr == 2 ? c.ss2 : c.ss1;
}

// --------------------------------------------------------------- blocks --

void write_rule(int unit) { write(unit, "(80('-'))"); }

void write_data_counts(const Model& m) {
  const int nout = m.nparame.nout;
  const auto& r = m.rfactors;
  write_rule(nout);
  // The total comes from the counter nskip and is not added up here from the three jref counts.
  write(nout,
        "(/'  Number of data              = ',i6/'  Rejected based on OBS       = ',i6/"
        "'  Rejected based on SIGOBS    = ',i6/'  Rejected based on SINTHL    = ',i6/"
        "'  Total number of rejections  = ',i6/'  Included in the refinement  = ',i6/)",
        r.iref, r.jref[0], r.jref[1], r.jref[2], r.nskip, r.kref);
}

void write_residuals(const Model& m, int ic, const FitFigures& g, bool all_data) {
  const int nout = m.nparame.nout;
  const auto& r = m.rfactors;
  // A refinement cycle's figures are those of the parameters it starts
  // from; only the final pass computes them for the model the run writes.
  if (all_data)
    write(nout, "(/22x,'Residuals after final cycle '/)");
  else
    write(nout, "(/22x,'Residuals at the start of cycle ',i3/)", ic);
  if (all_data) {
    write(nout, "(2x,'R{ F } = ',f10.4,5x,'Rall{ F } = ',f10.4,5x,'Rw{ F } = ',f10.4)", r.r1, r.r10, r.r1w);
    write(nout, "(2x,'R{F^2} = ',f10.4,5x,'Rall{F^2} = ',f10.4,5x,'Rw{F^2} = ',f10.4)", r.r2, r.r20, r.r2w);
  } else {
    // The 32 blanks stand for the Rall column of the final pass (5 + 12 + 10 + 5 characters),
    // which keeps the Rw figures in the same place in both forms.
    write(nout, "(2x,'R{ F } = ',f10.4,32x,'Rw{ F } = ',f10.4)", r.r1, r.r1w);
    write(nout, "(2x,'R{F^2} = ',f10.4,32x,'Rw{F^2} = ',f10.4)", r.r2, r.r2w);
  }
  // Without a parameter (a run of no refinement cycle) there is no
  // Nref/Nv: the line ends after GOF.
  if (g.np > 0)
    write(nout, "(2x,' GOFw  = ',f10.4,5x,'      GOF = ',f10.4,5x,'Nref/Nv = ',f10.4)", g.gofw, g.gof, g.nref_nv);
  else
    write(nout, "(2x,' GOFw  = ',f10.4,5x,'      GOF = ',f10.4)", g.gofw, g.gof);
  if (all_data) write(nout, "(/2x,'Rall is based on all data')");
}

void write_no_error_calculation(const Model& m) {
  write(m.nparame.nout,
        "(' * * * Number of data = Number of variables ',                   ' No Error Calculation * * *')");
}

void write_final_heading(const Model& m) {
  write(m.nparame.nout, "(22x,'Variables after final cycle ')");
  write_rule(m.nparame.nout);
}

void write_atom_heading(const Model& m, int i) {
  const int nout = m.nparame.nout;
  const auto& a = m.atoms;
  write(nout, "(' ATOM # ',i3,15x,'<<< ',a,' >>>')", i, atom_word(m, i));
  write(nout,
        "(' Occupation= ',f7.4,', Core # ',i2,                        ', Kappa Set # ',i2,', Tmax=',i2,', Lmax=',i2,', Symm # ',i2)",
        a.amu(i), a.itbl(i), a.isfz(i), a.jtf(i), a.npol(i), a.isym(i));
  // The local frame: the sign of the first axis, left- or right-handed, the
  // two axis directions, the atoms that define them, and the charge tie.
  std::string code;
  // The signs of icor1 and nax are used up here as flags; further down both numbers are taken by
  // absolute value.
  code += a.icor1(i) < 0 ? '-' : ' ';
  code += a.nax(i) < 0 ? 'L' : 'R';
  auto axis = [&](int c) {
    c = std::abs(c);
    return c >= 1 && c <= 75 ? std::string(1, m.lab.label[std::size_t(c - 1)][0]) : std::string(" ");
  };
  // A zero tie means an unconstrained charge; otherwise ichcon holds the number of the atom it is
  // tied to.
  const std::string con = a.ichcon(i) == 0 ? std::string("No") : atom_word(m, a.ichcon(i));
  // The last four labels form two pairs, this atom with atom |nax| and atom nay1 with atom nay2,
  // one pair for each axis direction. An atom number outside the list leaves its place blank.
  write(nout, "(' Local System: ',a2,'(',2a1,') ',2(1x,a,'-',a),            ', Constrain: ',a)", code,
        axis(a.icor1(i)), axis(a.icor2(i)), atom_word(m, i), atom_word(m, std::abs(a.nax(i))),
        atom_word(m, a.nay1(i)), atom_word(m, a.nay2(i)), con);
  write_rule(nout);
  write_parameter_heading(m);
  write_rule(nout);
}

void write_parameter_heading(const Model& m) {
  write(m.nparame.nout,
        "(' PARAMETER ','   OLD     ','   SHIFT    '                  ,'    NEW     ','     SU  ','    VAR  S/E  ')");
}

void write_kappa_heading(const Model& m) {
  write(m.nparame.nout,
        "(' KAPPA SET','    OLD     ','   SHIFT    '                  ,'    NEW     ','     SU  ','     VAR  S/E  ')");
}

void write_parameter_line(const Model& m, std::string_view label, double old, double shift, double su, int k,
                          double ratio) {
  // The new value is computed here as old + shift, so old must be the value before the shift was
  // applied.
  write(m.nparame.nout, "(1X,A5,3X,4(1X,F10.6,1X),3i5)", padded(label, 5), old, shift, old + shift, su, k,
        se_figure(ratio));
}

void write_fixed_line(const Model& m, std::string_view label, double value) {
  // The 14 blanks cover the shift column, so the second copy of the value falls in columns 35 to
  // 44, under NEW.
  write(m.nparame.nout, "(1X,A5,4X,F10.6,14x,F10.6)", padded(label, 5), value, value);
}

void write_kappa_line(const Model& m, std::string_view label, int set, double old, double shift, double su, int k,
                      double ratio) {
  // The set number in i3 takes the place of the three blanks in write_parameter_line, so the
  // figures of both kinds of line share their columns.
  write(m.nparame.nout, "(1x,a5,i3,4(1x,f10.6,1x),3I5)", padded(label, 5), set, old, shift, old + shift, su, k,
        se_figure(ratio));
}

void write_kappa_fixed_line(const Model& m, std::string_view label, int set, double value) {
  write(m.nparame.nout, "(1x,a5,i3,1x,f10.6,14x,f10.6)", padded(label, 5), set, value, value);
}

void write_compact_heading(const Model& m, int ic) {
  write(m.nparame.nout, "(22x,'Variables after cycle ',i3)", ic);
}

void write_compact_row(const Model& m, const OwnerLabels& owners, const std::vector<int>& ks,
                       const std::vector<double>& ratios) {
  const int nout = m.nparame.nout;
  const auto& p = m.parame;
  const auto& d = m.deriv;
  write_rule(nout);
  ff::ItemList names(" AT/VAR ");
  ff::ItemList old("   OLD  "), shift(" SHIFT  "), now("   NEW  "), su("   SU   "), ratio("SHIFT/SU");
  std::vector<std::string> keep;  // the item lists view these texts
  // Two texts are stored per variable, so with this reserve the vector never reallocates. If it
  // did, the strings would move and the views already in names could dangle.
  keep.reserve(2 * ks.size());
  for (std::size_t j = 0; j < ks.size(); ++j) {
    const int k = ks[j];
    const int slot = m.con0.indxc(k);
    keep.push_back(owners(m.con0.inc(k)));
    names.add(std::string_view(keep.back()));
    keep.push_back(slot >= 1 && slot <= 75 ? m.lab.label[std::size_t(slot - 1)] : std::string("?    "));
    names.add(std::string_view(keep.back()));
    // A variable without a par1 entry is listed with a new value of 0.
    const double value = p.ivar(k) >= 1 ? p.par1(p.ivar(k)) : 0.0;
    // The old value is recovered by taking the shift off again: a new value of 0.52 with a shift
    // of 0.02 lists 0.50 as old.
    old.add(value - d.v(k));
    shift.add(d.v(k));
    now.add(value);
    su.add(d.dv(k));
    ratio.add(ratios[j]);
  }
  // The row title is the first item of each list and fills the a8. The cells are 14 wide in all
  // six lines (8 + 1 + 5, 2 + 10 + 2, 3 + 9 + 2), which lines the columns up. The formats hold
  // five cells, so ks must not be longer than that.
  write(nout, "(a8,5(a8,'/',a5))", names);
  write(nout, "(a8,5(2x,f10.6,2x))", old);
  write(nout, "(a8,5(2x,f10.6,2x))", shift);
  write(nout, "(a8,5(2x,f10.6,2x))", now);
  write(nout, "(a8,5(2x,f10.6,2x))", su);
  write(nout, "(a8,5(3x,e9.4,2x))", ratio);
}

void write_shift_summary(const Model& m, double mean, double largest, std::string_view owner,
                         std::string_view label) {
  const int nout = m.nparame.nout;
  write(nout, "(5x,'Mean(Shift/su)  = ',e12.6)", mean);
  write(nout, "(5x,'Max(Shift/su)   = ',e12.6,' for variable ',a,          '/',a)", largest, padded(owner, 8),
        padded(label, 5));
  write_rule(nout);
}

void write_group_charges(const Model& m) {
  const int nout = m.nparame.nout;
  ff::ItemList items;
  for (int k = 1; k <= m.con1.ncgm; ++k) {
    const int g = m.con1.ncgrp(k);
    items.add(g);
    items.add(m.group.grch(g));
  }
  // When the pairs outnumber five, the format goes back to its inner group and starts a new line
  // without repeating the title: seven groups give lines of five and two.
  write(nout, "(15x,'Atom-Group(s) (net charge) '/                          (5(i3,' (',f9.6,')'),:))", items);
  write_rule(nout);
}

void write_extinction_model(const Model& m) {
  const auto& np = m.npar;
  write(m.nparame.nout, "(3X, A)", extstr(np.iext, np.itypex, np.idistr, np.imosaic));
}

void write_mosaic_block(const Model& m) {
  const int nout = m.nparame.nout;
  const auto& np = m.npar;
  const auto& ec = m.parame.ec;
  const double wave = m.cnst.wave;
  if (np.iext == 1) {
    write(nout, "(/10X,'Mosaic Spread (seconds): ',10x,                       'Domain Size (centimeters): ')");
    double mosaic = 0.0, domain = 0.0;
    philis(m, ec[0], mosaic, domain);
    // For itypex 3 the size is a parameter of its own, which replaces the one philis derived from
    // ec[0].
    if (np.itypex == 3) domain = ec[1] * wave * 1e-4;
    write(nout, "(20x,e13.6,23x,e13.6)", mosaic, domain);
    return;
  }
  // Principal values of the tensor (order 11 22 33 12 13 23).
  std::array<double, 9> a = {ec[0], ec[3], ec[4], ec[3], ec[1], ec[5], ec[4], ec[5], ec[2]};
  std::array<double, 3> ev{}, b{}, z{};
  std::array<double, 9> vec{};
  int nrot = 0;
  // Fills ev with the principal values, which the loop below turns into sizes or spreads.
  jacobi(a, 3, 3, ev, vec, nrot, b, z);
  if (np.itypex == 2)
    write(nout, "(/20X,'PRINCIPAL AXES OF PARTICLE SIZE (centimeters)')");
  else
    write(nout, "(/20X,'PRINCIPAL AXES OF MOSAIC SPREAD (seconds)')");
  double mean = 0.0;
  for (double x : ev) {
    double mosaic = 0.0, domain = 0.0;
    philis(m, x, mosaic, domain);
    const double shown = np.itypex == 2 ? domain : mosaic;
    write(nout, "(30x,e13.6)", shown);
    // The mean is taken over the listed figures, not over the principal values. philis gives 0 for
    // a non-positive value, yet it still counts as a third: 3, 6 and 0 average to 2 + 1 = 3.
    mean += shown / 3.0;
  }
  write_line(nout, "");
  // Size and spread are tied by the constant product ss * wave * 1e-4, so one expression turns the
  // mean of either into the other.
  const double ss = np.idistr == 2 ? m.cnst.ss2 : m.cnst.ss1;
  // A tensor of zero principal values has no equivalent size: listed as 0.
  const double other = mean != 0.0 ? ss / mean * wave * 1e-4 : 0.0;
  double mosaic = 0.0, domain = 0.0;
  if (np.itypex == 2) {
    mosaic = other;
    domain = mean;
  } else {
    mosaic = mean;
    // The refined size follows the six tensor elements as ec[6].
    domain = np.itypex == 3 ? wave * ec[6] * 1e-4 : other;
  }
  if (np.itypex == 3)
    write(nout, "(/'   Equiv. Mosaic Spread (seconds): ',                     '   Refined Domain Size (centimeters): ')");
  else
    write(nout, "(/'   Equiv. Mosaic Spread (seconds): ',                     '   Equiv. Domain Size (centimeters): ')");
  write(nout, "(20x,e13.6,23x,e13.6)", mosaic, domain);
}

}  // namespace vq::refine
