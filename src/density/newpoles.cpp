// NEWPOLES: reading of the alternative multipole expansion and its radial
// functions.
#include "density/newpoles.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"

namespace vq::density {

namespace {

// Bohr radius in Angstrom. Radial exponents are held in inverse bohr, so dividing one by kBohr
// gives inverse Angstrom.
constexpr double kBohr = 0.529177249;
constexpr std::size_t kWidth = 200;
constexpr int kChannel = 12;

// Cuts or pads to exactly kWidth columns. The padding matters as much as the cut: dnumline counts
// a word only when a blank follows it, so a word ending a short record would otherwise be missed.
std::string fitted(std::string s) {
  if (s.size() > kWidth) s.resize(kWidth);
  s.resize(kWidth, ' ');
  return s;
}

std::string rtrim(const std::string& s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// A fixed-point or exponent-form real: [sign] digits with at most one point
// [E|D [sign] digits].
bool is_real(const std::string& w) {
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  int digits = 0, points = 0;
  // Stops at the first character that is neither a digit nor the first point. A second point
  // leaves points at 2, so "1.2.3" is refused below, while "-.5" and "5." pass and a lone "."
  // fails for want of a digit.
  for (; i < w.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(w[i]))) ++digits;
    else if (w[i] == '.' && ++points == 1) continue;
    else break;
  }
  if (digits == 0 || points > 1) return false;
  if (i == w.size()) return true;
  const char e = char(std::toupper(static_cast<unsigned char>(w[i])));
  if (e != 'E' && e != 'D') return false;
  ++i;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
  // The exponent needs at least one digit and nothing after it: "1.5D-3" passes, "1.5E" and
  // "1.5E3x" do not.
  return i == w.size() && i > start;
}

[[noreturn]] void stop_on_stderr(const std::string& text) {
  vq::write_line(vq::error_unit, text);
  throw vq::Stop{1};
}

}  // namespace

void dnumline(const std::string& text, int& count) {
  count = 0;
  // Counts word ends, so a word that touches the end of text is not counted; callers pass padded
  // text.
  for (std::size_t p = 0; p + 1 < text.size(); ++p)
    if (!vq::is_blank(text[p]) && vq::is_blank(text[p + 1])) ++count;
}

void readchar(const std::string& text, int n, int& first, int& last) {
  first = last = 0;
  int k = 0;
  for (std::size_t c = 0; c < text.size(); ++c) {
    // Skips blanks and the inside of words, leaving only first characters to advance k. Since k is
    // at least 1 when compared, n = 0 matches nothing and the columns stay 0.
    if (vq::is_blank(text[c]) || (c > 0 && !vq::is_blank(text[c - 1]))) continue;
    if (++k != n) continue;
    std::size_t e = c;
    while (e + 1 < text.size() && !vq::is_blank(text[e + 1])) ++e;
    first = int(c) + 1;
    last = int(e) + 1;
    return;
  }
}

void readline(std::string& text) {
  int count = 0;
  dnumline(text, count);
  // Ranges are collected first and blanked afterwards. Blanking inside the loop would renumber the
  // remaining words, and readchar would then skip some of them.
  std::vector<std::pair<int, int>> blank;
  for (int i = 1; i <= count; ++i) {
    int a = 0, b = 0;
    readchar(text, i, a, b);
    if (a == 0) continue;
    if (!is_real(text.substr(std::size_t(a - 1), std::size_t(b - a + 1)))) blank.emplace_back(a, b);
  }
  for (const auto& [a, b] : blank) std::fill(text.begin() + (a - 1), text.begin() + b, ' ');
}

int maux(int l, int i) {
  const bool bad = l < 0 || (l == 0 && i != 1) || (l == 1 && (i < 1 || i > 3));
  if (bad) {
    vq::write_line(vq::screen_unit, vq::ff::list(" error in maux:: l, i = ", l, i));
    throw vq::Stop{1};
  }
  if (l == 0) return 0;
  if (l == 1) return i == 1 ? 1 : i == 2 ? -1 : 0;
  // For l >= 2 an index past 2l+1 yields 0 instead of stopping, unlike l = 0 and l = 1 above.
  if (i == 1 || i > 2 * l + 1) return 0;
  // Even i gives the positive m and the odd i after it the same m negated: i = 4 gives 2, i = 5
  // gives -(4 / 2) = -2.
  return i % 2 == 0 ? i / 2 : -((i - 1) / 2);
}

void read_new_mult(Model& m, int channel, int lmax, int nslmax) {
  LocalAxes& ax = m.localaxes;
  ax.xaxis.fill(0);
  ax.yaxis.fill(0);
  ax.nlab.fill(0);
  vq::Units& u = vq::units();
  // get_new_mult has already consumed the first line to find the kind of radial functions, so
  // reading starts over here and lineno counts from the true top of the file.
  u.rewind(channel);
  const std::string file = u.name(channel);
  RadFun& rf = m.radfun;
  long lineno = 0;
  // Records are read through this lambda, including population records and radial terms, which
  // keeps lineno right for the messages built by fail.
  auto next = [&]() -> std::optional<std::string> {
    auto r = u.read_line(channel);
    if (r) ++lineno;
    return r;
  };
  auto fail = [&](const std::string& why) -> vq::Error {
    return vq::Error("NEWPOLES file " + file + ", line " + std::to_string(lineno) + ": " + why);
  };
  // Takes the line by value because readline blanks its words in place. A number must stand apart
  // from its label: in "L = 2 3" both numbers survive, but in "L =2 3" the word "=2" is blanked
  // and the 2 is lost.
  auto numbers = [&](std::string text, auto&... v) {
    readline(text);
    try {
      vq::ff::ListReader(text).read(v...);
    } catch (const vq::Error& e) {
      throw fail(e.what());
    }
  };
  // Rejects data lines that come before the first ATOM line, when atom is still 0, as well as
  // blocks beyond the atoms of the model; either would index the arrays out of range.
  auto need_atom = [&](int atom) {
    if (atom < 1 || atom > m.atoms.natoms)
      throw fail("atom " + std::to_string(atom) + " outside the atoms 1.." + std::to_string(m.atoms.natoms));
  };
  int atom = 0;
  while (auto raw = next()) {
    const std::string line = fitted(*raw);
    vq::write_line(vq::screen_unit, "line = [" + rtrim(line) + "]");
    if (line.find("number of atoms") != std::string::npos) {
      int n = 0;
      numbers(line, n);
      if (n != m.atoms.natoms) {
        vq::write_line(vq::screen_unit,
                       vq::ff::list(" number of atoms in radfun ", n, " is not the same as", m.atoms.natoms));
        throw vq::Stop{1};
      }
    }
    // Blocks are numbered by their order in the file. The label on the ATOM line is echoed but not
    // compared with the model, so the file must list the atoms in the model's order.
    if (line.compare(0, 4, "ATOM") == 0) {
      vq::write(m.io, "(/2a)", " reading atom ", rtrim(line));
      vq::write(vq::screen_unit, "(/2a)", " reading atom ", rtrim(line));
      ++atom;
    } else if (line.find("Local") != std::string::npos) {
      need_atom(atom);
      int a = 0, b = 0, c = 0, d = 0, e = 0;
      numbers(line, a, b, c, d, e);
      ax.nlab(atom, 1) = a;
      ax.nlab(atom, 2) = b;
      ax.xaxis(atom) = c;
      ax.yaxis(atom, 1) = d;
      ax.yaxis(atom, 2) = e;
      vq::write(m.io, "(3x,a,5i4)", "local coordinate system ", a, b, c, d, e);
    } else if (line.compare(0, 4, "Plms") == 0) {
      need_atom(atom);
      // Only the text after the last "=" is read, so the label needs no blanking; without an "="
      // the whole line is read.
      const std::size_t eq = line.rfind('=');
      int lnew = 0;
      try {
        vq::ff::ListReader(line.substr(eq == std::string::npos ? 0 : eq + 1)).read(lnew);
      } catch (const vq::Error& e) {
        throw fail(e.what());
      }
      rf.lnew(atom) = lnew;
      vq::write_list(vq::screen_unit, "  lmax = ", lnew);
      vq::write_list(m.io, "  lmax = ", lnew);
      // The population array was allocated for orders up to the larger of lmax and 6, so this test
      // also keeps the writes to pilm below within range.
      if (lnew > lmax) stop_on_stderr(" increase lmax in NEWPOLES");
      if (lnew < 0) throw fail("negative order " + std::to_string(lnew));
      // Orders 0..lnew hold 2l+1 populations each, (lnew+1)^2 together. For lnew = 2 that is 9
      // values, read as one record of five and one of four.
      std::vector<double> values(std::size_t((lnew + 1) * (lnew + 1)));
      try {
        vq::ff::read("(5f24.0)", vq::ff::NextLine(next), values);
      } catch (const vq::Error& e) {
        throw fail(std::string("population records: ") + e.what());
      }
      std::size_t k = 0;
      // maux turns the file order into m: values 0 to 3 go to (0,0), (1,1), (1,-1), (1,0), and
      // value 4 goes to (2,0).
      for (int l = 0; l <= lnew; ++l)
        for (int i = 1; i <= 2 * l + 1; ++i) m.plocal.pilm(atom, l, maux(l, i)) = values[k++];
      // Higher orders stay in pilm, but the order recorded for the atom is capped at 6, and
      // get_new_mult copies this capped value into the model.
      rf.lnew(atom) = std::min(lnew, kLmaxModel);
    } else if (line.compare(0, 3, "L =") == 0) {
      need_atom(atom);
      int l = 0, mm = 1, ns = 0;
      if (rf.inrf == 1) {
        numbers(line, l, mm, ns);
      } else {
        numbers(line, l, ns);
      }
      // The m-independent form keeps its single function per l under third index 1; the
      // m-dependent form uses m itself, which may be negative.
      const int mp = rf.inrf == 1 ? mm : 1;
      if (l < 0 || l > lmax || mp < rf.ns.lbound(3) || mp > rf.ns.ubound(3))
        throw fail("radial function of l = " + std::to_string(l) + ", m = " + std::to_string(mm) +
                   " outside the orders of the instruction (lmax " + std::to_string(lmax) + ")");
      rf.ns(atom, l, mp) = ns;
      if (rf.inrf == 1)
        vq::write(m.io, "(3x,'l,m,nsl,Plm = ',2i3,2x,i2,2x,f18.10)", l, mm, ns,
                  std::abs(mm) <= l ? m.plocal.pilm(atom, l, mm) : 0.0);
      else
        vq::write(m.io, "(3x,'l, nsl = ', i3,2x,i2)", l, ns);
      // Must precede the loop below, because the term arrays were sized from nslmax.
      if (ns > nslmax) stop_on_stderr("increase nslmax in NEWPOLES");
      for (int i = 1; i <= ns; ++i) {
        auto rec = next();
        if (!rec) throw fail("the file ends inside the terms of l = " + std::to_string(l));
        double c = 0.0, a = 0.0;
        int n = 0;
        try {
          // Each term has a record of its own, in the order coefficient, power, exponent.
          vq::ff::ListReader(*rec).read(c, n, a);
        } catch (const vq::Error& e) {
          throw fail(e.what());
        }
        rf.cj(atom, l, mp, i) = c;
        rf.nj(atom, l, mp, i) = n;
        rf.aj(atom, l, mp, i) = a;
      }
    }
  }
  // Every atom takes its populations from the file: an atom left out would
  // keep none at all (a file cut short, or one of another model).
  if (atom != m.atoms.natoms)
    throw fail("the file ends after the block of atom " + std::to_string(atom) + "; the model has " +
               std::to_string(m.atoms.natoms) + " atoms");
}

void get_new_mult(Model& m, int lmax, int nslmax) {
  vq::write(m.io, "(//10x,a/)", " <<< NEW MULTIPOLE EXPANSION >>>");
  vq::write_list(m.io, "lmax, nslmax = ", lmax, nslmax);
  // The name keeps its case: it comes from the line as typed.
  const std::string line = fitted(vq::common().ff.typed);
  int count = 0;
  // The file name is the last word, so the word count doubles as its index. With no words the
  // count is 0, readchar returns 0 and the name stays empty, which is refused before the open.
  dnumline(line.substr(0, 199), count);
  int a = 0, b = 0;
  readchar(line, count, a, b);
  std::string file = a > 0 ? line.substr(std::size_t(a - 1), std::size_t(b - a + 1)) : std::string();
  if (file.size() > 100) file.resize(100);
  vq::write(m.io, "(/2a)", " Reading new multipoles from file ", fitted(file).substr(0, 100));

  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (file.empty() || vq::units().open(kChannel, file, o) != 0)
    throw vq::Error("NEWPOLES: cannot open the file '" + file +
                    "' named on the instruction line (its last word: NEWPOLES *FILE lmax nslmax file)");
  auto first = vq::units().read_line(kChannel);
  std::string head = fitted(first.value_or(""));
  // Upper case makes the keyword search independent of case. The two keywords cannot be confused,
  // since "M-INDEPENDENT" does not contain "M-DEPENDENT". The result must be known before
  // read_new_mult, where it decides whether an "L =" line carries l, m and a count or only l and a
  // count.
  for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
  RadFun& rf = m.radfun;
  if (head.find("M-DEPENDENT") != std::string::npos) rf.inrf = 1;
  if (head.find("M-INDEPENDENT") != std::string::npos) rf.inrf = 2;
  if (rf.inrf == 1) vq::write(m.io, "(/' M',a,'DEPENDENT RADIAL FUNCTIONS')", "-");
  if (rf.inrf == 2) vq::write(m.io, "(/' M',a,'DEPENDENT RADIAL FUNCTIONS')", "-IN");

  const int n = m.atoms.natoms;
  // The populations keep the model's dimensions (every routine indexes them
  // by atom up to the capacity and by order up to 6), widened to the order
  // of the instruction.
  const int cap = std::max(n, int(m.plocal.pilm.extent(1)));
  const int L = std::max(lmax, kLmaxModel);
  try {
    rf.allocateradfun(n, std::max(lmax, 0), std::max(nslmax, 1));
  } catch (...) {
    vq::units().close(kChannel);
    throw;
  }
  // The old array is released before the new one is allocated; its capacity was saved in cap
  // beforehand, as the extent is needed for the new size.
  m.plocal.deallocateplocal();
  m.plocal.allocateplocal(cap, L);
  try {
    read_new_mult(m, kChannel, lmax, nslmax);
  } catch (...) {
    vq::units().close(kChannel);
    throw;
  }
  vq::units().close(kChannel);

  // The model's overall order becomes the highest order of its atoms, each already capped at 6.
  int lpole = std::numeric_limits<int>::min();
  for (int i = 1; i <= n; ++i) lpole = std::max(lpole, rf.lnew(i));
  m.parms.lmax = lpole;
  vq::write(m.io, "(/a,i4)", " lPole = ", lpole);
  for (int i = 1; i <= n; ++i) {
    m.multipoles.lmax(i) = rf.lnew(i);
    vq::write(m.io, "(a,i4,a,i2)", " lmax(", i, ") = ", m.multipoles.lmax(i));
  }
  // Cached local frames were built from the previous axis definitions, which read_new_mult has
  // replaced, so the flags are cleared to have them computed again.
  m.axbuf.dset.fill(0);
  fixlr(m, m.io);
}

void calcnewr(const Model& m, int atom, double x, double y, double z, int code, int l, int mp, Derivs10& out) {
  out.fill(0.0);
  const RadFun& rf = m.radfun;
  // An order or component outside the arrays contributes nothing: out is already zero. Here mp is
  // the stored third index, so callers pass 1 for m-independent functions; radmommz does that
  // mapping itself.
  if (l > rf.ns.ubound(2) || mp < rf.ns.lbound(3) || mp > rf.ns.ubound(3)) return;
  const int ns = rf.ns(atom, l, mp);
  for (int i = 1; i <= ns; ++i) {
    Derivs10 one{};
    // The displacement is in Angstrom, so the exponent is converted to match: 2.0 per bohr becomes
    // about 3.779 per Angstrom. Each term is evaluated with unit weight into a fresh buffer, then
    // scaled by its coefficient and added.
    radlfn(m, code, rf.nj(atom, l, mp, i), rf.aj(atom, l, mp, i) / kBohr, 1.0, x, y, z, one);
    const double c = rf.cj(atom, l, mp, i);
    for (std::size_t k = 0; k < 10; ++k) out[k] += c * one[k];
  }
}

double radmommz(const Model& m, int atom, int l, int mm, int au) {
  if (l == 0 && mm == 0) return 0.0;
  const RadFun& rf = m.radfun;
  const int mp = rf.inrf == 2 ? 1 : mm;
  if (l > rf.ns.ubound(2) || mp < rf.ns.lbound(3) || mp > rf.ns.ubound(3)) return 0.0;
  const int ns = rf.ns(atom, l, mp);
  double sum = 0.0;
  for (int i = 1; i <= ns; ++i) {
    const int n = rf.nj(atom, l, mp, i);
    // The exponent's unit sets the unit of the result, bohr^l or Angstrom^l. For l = 1 and an
    // exponent of 2.0, 1/zeta is 0.5 bohr or about 0.2646 Angstrom.
    const double zeta = au != 0 ? rf.aj(atom, l, mp, i) : rf.aj(atom, l, mp, i) / kBohr;
    // With factor[k] = k!, this is the l-th moment of a normalised Slater function r^n exp(-zeta
    // r), namely (n+l+2)! / ((n+2)! zeta^l). For n = 2, l = 2, zeta = 2 it is 720 / (24 * 4) =
    // 7.5.
    sum += rf.cj(atom, l, mp, i) * m.factor[std::size_t(n + l + 2)] /
           (m.factor[std::size_t(n + 2)] * std::pow(zeta, l));
  }
  // The normalisation table covers l up to 6 and m from -6 to 6 with no range check, so l and mm
  // must stay within that even if the radial arrays hold higher orders.
  return -NormalizationFactors::at(normalizationfactors().flm, l, mm) * sum;
}

}  // namespace vq::density
