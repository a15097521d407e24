// Fragments of the interaction and lattice energies.
#include "properties/energies/fragments.hpp"

#include <cmath>
#include <string>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::energ {

namespace {

// Keeps the atom lists of the two fragments, turns them into the atom mask, and sums or rescales
// the populations of the atoms selected. add_fragment_atoms fills the lists in interenpar;
// setfragmask then has to run before calcfragcharge or fragelneut, because those two read the mask
// and not the lists. Atom numbers are compared with the model when the mask is made or
// check_fragments is called, not while they are stored. read_method_line puts the method and the
// zone radii into the same interenpar.
constexpr double kMaxZoneRadius = 10000.0;
constexpr int kMaxAtomNumber = 1000000000;

}  // namespace

// The count n is a reference into natf, so entries from several lines accumulate. For example, the
// entries 3, -6, 10 store atoms 3, 4, 5, 6 and 10. Repeated atoms are stored again.
void add_fragment_atoms(density::Model& m, int f, std::span<const double> entries, std::string_view who) {
  density::InterEnPar& ip = m.interenpar;
  int& n = ip.natf[std::size_t(f - 1)];
  const int cap = ip.nfrag.size(2);
  auto too_many = [&](double count) {
    props::stop_on_line(m, vq::ff::format("(1x,a,' :: fragment ',i1,' would hold ',a,' atoms; at most ',i0,' (NAT)')",
                                          vq::trimmed(who), f, props::number_text(count), cap));
  };
  // Entries are checked as real numbers before they become integers; an
  // atom number that no model can reach stops here, any other when a run
  // uses the fragment (setfragmask).
  auto beyond = [&](double k) {
    if (k > kMaxAtomNumber)
      props::stop_on_line(m, vq::ff::format("(1x,a,' :: atom ',a,' of fragment ',i1,' is no atom number (at most ',"
                                            "i0,')')",
                                            vq::trimmed(who), props::number_text(k), f, kMaxAtomNumber));
  };
  for (double v : entries) {
    const double k = std::round(v);
    if (k > 0) {
      beyond(k);
      // The capacity is tested before the store, since ++n is used at once as an index.
      if (n >= cap) too_many(n + 1.0);
      ip.nfrag(f, ++n) = int(k);
      continue;
    }
    // The last atom stored counts, not the largest: after 8 and 2, the entry -5 adds 3, 4 and 5.
    const int last = n > 0 ? ip.nfrag(f, n) : 0;
    // A range ending at or before the last atom adds nothing; an entry of 0 always ends here.
    if (-k <= last) continue;
    // The count is formed in double, so a huge entry cannot overflow an int, and the whole range
    // is tested before its first atom is stored.
    if (n + (-k - last) > cap) too_many(n + (-k - last));
    beyond(-k);
    for (int a = last + 1; a <= int(-k); ++a) ip.nfrag(f, ++n) = a;
  }
}

namespace {

void check_atom(const density::Model& m, int f, int a) {
  if (a < 1 || a > m.atoms.natoms)
    vq::vqexit(" SetFragMask :: atom " + props::wide_field(a, 6) +
               vq::ff::format("(' does not exist (fragment ',i1,'; the model has ',i0,' atoms)')", f, m.atoms.natoms));
}

}  // namespace

void setfragmask(density::Model& m, int ifrag) {
  if (ifrag < 1 || ifrag > 3) vq::vqexit(vq::ff::format("(' SetFragMask :: invalid IFRAG = ',i6)", ifrag));
  // Cleared in full, so that atoms selected for another fragment do not stay in the mask.
  m.atoms.jmask.fill(0);
  for (int f = 1; f <= 2; ++f) {
    if (ifrag != 3 && ifrag != f) continue;
    for (int j = 1; j <= m.interenpar.natf[std::size_t(f - 1)]; ++j) {
      const int a = m.interenpar.nfrag(f, j);
      check_atom(m, f, a);
      // An atom listed twice, or in both fragments, is marked once and so enters later sums once.
      m.atoms.jmask(a) = 1;
    }
  }
}

void check_fragments(const density::Model& m) {
  for (int f = 1; f <= 2; ++f)
    for (int j = 1; j <= m.interenpar.natf[std::size_t(f - 1)]; ++j) check_atom(m, f, m.interenpar.nfrag(f, j));
}

FragCharge calcfragcharge(const density::Model& m) {
  FragCharge c;
  const density::Multipoles& mp = m.multipoles;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    // The two sums are independent: the charge is taken from ch and not worked out from these
    // electrons, so ch has to be up to date.
    c.electrons += mp.pc(i) + mp.pv(i) + mp.pjlm(i, 0, 0);
    c.charge += m.cartesianmoments.ch(i);
  }
  return c;
}

// Two passes are needed, because the shift per atom depends on the totals. With three atoms, a
// nuclear charge sum of 10 and 9.7 electrons, d is 0.1: each pv gains 0.1 and each ch loses 0.1.
void fragelneut(density::Model& m, int iprint) {
  density::Multipoles& mp = m.multipoles;
  density::CartesianMoments& cm = m.cartesianmoments;
  int n = 0;
  double zsum = 0.0, pop = 0.0, chsum = 0.0;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    ++n;
    zsum += double(m.atoms.iz(i));
    pop += mp.pc(i) + mp.pv(i) + mp.pjlm(i, 0, 0);
    chsum += cm.ch(i);
  }
  // Also keeps the division by n below from dividing by zero.
  if (n == 0) return;
  const double d = (zsum - pop) / n;
  if (iprint == 1)
    vq::write(m.io,
              "(3x,'Sum-of-Pv[free]  = ',f14.8,' electrons',/,                    3x,'Sum-of-Pv[obs.]  = ',f14.8,"
              "' electrons',/,                    3x,'Total difference = ',f14.8,' electrons',/,                    "
              "3x,'Diff. per atom   = ',f14.8,' electrons',/,                    3x,'Sum-of-Charges   = ',f14.8,"
              "' electrons')",
              zsum, pop, zsum - pop, d, chsum);
  double pv = 0.0, q = 0.0;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    mp.pv(i) += d;
    cm.ch(i) -= d;
    pv += mp.pc(i) + mp.pv(i);
    q += cm.ch(i);
  }
  if (iprint == 1) {
    vq::write(m.io, "(3x,'Sum-of-',a2,'[scaled]= ',f14.8,' electrons')", "Pv", pv);
    vq::write(m.io, "(3x,'Sum-of-',a2,'[scaled]= ',f14.8,' electrons')", "Q ", q);
  }
}

bool read_method_line(density::Model& m, const ParsedLine& pl) {
  bool run = false;
  for (int w = 1; w <= 4; ++w) run = run || pl.star[std::size_t(w)] != 0;
  if (!run) {
    props::warn_on_line(m, vq::trimmed(pl.word[0]) + " does nothing: the line is no fragment line and stars none of "
                                                     "the methods EP, aMM, mMM and EPMM");
    return false;
  }
  density::InterEnPar& ip = m.interenpar;
  // Holds when the starred word matches none of the four names below.
  ip.imeth = 1;
  ip.rcrit1 = pl.num[0];
  ip.rcrit2 = pl.num[1];
  // With several starred methods the last one wins: EP and MMM both starred give 3.
  for (int w = 1; w < pl.nword; ++w) {
    if (pl.star[std::size_t(w)] == 0) continue;
    const std::string& word = pl.word[std::size_t(w)];
    if (word == "EP") ip.imeth = 1;
    if (word == "AMM") ip.imeth = 2;
    if (word == "MMM") ip.imeth = 3;
    if (word == "EPMM") ip.imeth = 4;
  }
  // The zone radii of EPMM (Angstrom; the listing shows them in f10.4).
  if (ip.imeth == 4) {
    props::value_in_range(m, ip.rcrit1, "EPMM rCrit1 (A)", 0.0, kMaxZoneRadius);
    props::value_in_range(m, ip.rcrit2, "EPMM rCrit2 (A)", 0.0, kMaxZoneRadius);
  }
  return true;
}

}  // namespace vq::energ
