// Atom-atom potentials: their instructions, tables, pair energies and
// listing.
#include "properties/energies/potentials.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "properties/energies/potential_params.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::energ {

// ---------------------------------------------------------------- tables --

void PotentialTables::allocate() {
  // The three tables are allocated together, so testing one of them is enough. A repeated call
  // returns here and keeps the stored values, which lets clear and the setters call this first
  // without losing data.
  if (element_.allocated()) return;
  element_.allocate(kRows, 2, 3);
  pair_.allocate(kPairZ, kPairZ, 4, 3);
  lj_.allocate(kLjZ, kLjZ, 4);
}

double PotentialTables::element(int z, int p, int kind) const {
  // The test for an allocated table lets a look-up come before the first clear or setter; it then
  // gives 0, as does a row outside 1..kRows. The arguments p and kind are not checked and must be
  // 1..2 and 1..3.
  if (!element_.allocated() || z < 1 || z > kRows) return 0.0;
  return element_(z, p, kind);
}

double PotentialTables::pairwise(int za, int zb, int k, int kind) const {
  if (!pair_.allocated() || za < 1 || zb < 1 || za > kPairZ || zb > kPairZ) return 0.0;
  // The pair is stored once, under (smaller z, larger z). The look-up of (8, 1) reads the cell (1,
  // 8), the one set_pairwise fills for either order of its arguments.
  return pair_(std::min(za, zb), std::max(za, zb), k, kind);
}

double PotentialTables::lj(int za, int zb, int s) const {
  // A pair with an element beyond 8 gives 0, which calcvdw takes as a missing coefficient and
  // reports.
  if (!lj_.allocated() || za < 1 || zb < 1 || za > kLjZ || zb > kLjZ) return 0.0;
  return lj_(std::min(za, zb), std::max(za, zb), s);
}

void PotentialTables::clear(int kind) {
  // Allocation has to come first because clear is the first call the fillers make on a new table.
  allocate();
  for (int z = 1; z <= kRows; ++z)
    for (int p = 1; p <= 2; ++p) element_(z, p, kind) = 0.0;
  // Both triangles are zeroed although the look-up reads just the one with the smaller z first.
  // Without this, the coefficients of an earlier form would still stand for pairs the new form
  // does not list.
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= kPairZ; ++j)
      for (int i = 1; i <= kPairZ; ++i) pair_(i, j, k, kind) = 0.0;
}

void PotentialTables::clear_lj(int s) {
  // One set is cleared at a time, so the repulsion and dispersion fillers can each reset their own
  // sets and leave the other's alone.
  allocate();
  for (int j = 1; j <= kLjZ; ++j)
    for (int i = 1; i <= kLjZ; ++i) lj_(i, j, s) = 0.0;
}

void PotentialTables::set_element(int z, int p, int kind, double v) {
  allocate();
  // Unlike the look-up, the setter does not test z, so the caller must keep it within 1..kRows.
  element_(z, p, kind) = v;
}

void PotentialTables::set_pairwise(int za, int zb, int k, int kind, double v) {
  allocate();
  // The order min, max must match the one in pairwise, or the value would land in a cell that is
  // not read.
  pair_(std::min(za, zb), std::max(za, zb), k, kind) = v;
}

void PotentialTables::set_lj(int za, int zb, int s, double v) {
  allocate();
  lj_(std::min(za, zb), std::max(za, zb), s) = v;
}

PotentialForms forms_of(const density::Model& m) {
  // Slots 1, 2 and 5 hold the forms of repulsion, dispersion and induction, 0 meaning off. Slot 0
  // is the largest of the three as dcodeatatpot leaves it, so it is non-zero while a term is on.
  return {m.totale[0], m.totale[1], m.totale[2], m.totale[5]};
}

std::string form_name(int form) {
  switch (form) {
    case 1: return vq::padded("Spackman, J. Chem. Phys. 85 (1986)", 38);
    case 2: return vq::padded("Williams & Cox, Acta Cryst. B40 (1984)", 38);
    // This name and the next are already 38 characters long as written, the second with two
    // trailing blanks. A changed text must keep that width.
    case 3: return "Lennard-Jones 12-6 (12-10 for H-bonds)";
    case 4: return "SAPT2/6-31G**/DC+BS in PAIRWISE form  ";
    default: return std::string(38, ' ');
  }
}

// ---------------------------------------------------------- instructions --

namespace {

// A hydrogen bond longer than this (Angstrom) is no hydrogen bond.
constexpr double kMaxHbondLength = 10.0;

// The form chosen by the stars of words 3 to 6 (forms 1 to 4): the last
// starred one, 0 when none is.
int starred_form(const ParsedLine& pl) {
  int form = 0;
  // Word w has its star at index w - 1 and stands for form w - 2: a star on word 5 gives form 3.
  // The loop runs on after a hit, so stars on words 3 and 5 together also give 3.
  for (int w = 3; w <= 6; ++w)
    if (pl.star[std::size_t(w - 1)] != 0) form = w - 2;
  return form;
}

// The atom among the unique atoms (1..nasym) whose label is the word (case
// and trailing blanks aside); the last one when several are; 0 when none.
int find_unique_atom(const density::Model& m, const std::string& word) {
  const std::string key = vq::upper_case(vq::trimmed(word));
  int found = 0;
  // The bound is the smaller of the two counts, so that no label is read beyond the atoms the
  // model holds.
  for (int i = 1; i <= std::min(m.vqaply1.nasym, m.atoms.natoms); ++i)
    if (vq::upper_case(vq::trimmed(m.labels.atlab(i))) == key) found = i;
  return found;
}

// The unique atom of an atom: a symmetry image (beyond nasym) counts as
// the atom it was generated from.
int unique_atom(const density::Model& m, int i) {
  // Three cases keep the atom's own number: it is unique already, there is no table of images, or
  // the table does not reach it.
  if (i <= m.vqaply1.nasym || !m.vqaply1.isj.allocated() || i > m.vqaply1.isj.size(1)) return i;
  const int u = m.vqaply1.isj(i, 1);
  // An entry of the table that is no valid atom number is ignored in favour of the atom itself, so
  // the result can be used as an index into the labels.
  return u >= 1 && u <= m.atoms.natoms ? u : i;
}

}  // namespace

void dcodeatatpot(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  const std::string& w2 = pl.word[1];
  // The star on word 2 switches the term on. Without it the term named there is set to 0, which
  // also undoes the choice of an earlier ATATPOT line.
  const bool star2 = pl.star[1] != 0;
  // A starred term whose form is not starred stays off; say so.
  auto form = [&](const char* term) {
    // Called just for a starred term, so that switching a term off on purpose gives no warning.
    // For *DISPR with a star on word 4 it returns 2, which goes into totale[2].
    const int f = starred_form(pl);
    if (f == 0)
      props::warn_on_line(m, std::string("ATATPOT *") + w2 + " stars none of the forms SPACK, WILCOX, LJ and SAPTP: " +
                                 term + " stays off");
    return f;
  };
  if (w2 == "EXREP") {
    m.totale[1] = star2 ? form("exchange-repulsion") : 0;
  } else if (w2 == "DISPR") {
    m.totale[2] = star2 ? form("dispersion") : 0;
  } else if (w2 == "INDUC") {
    // Induction has a single form, so its star is looked for on word 3 and not on word 6. The
    // value stored is still 4, the number that inductive and calcvdw know it by.
    m.totale[5] = star2 && pl.star[2] != 0 ? 4 : 0;
    if (star2 && pl.star[2] == 0)
      props::warn_on_line(m, "ATATPOT *INDUC needs the starred form *SAPTP (the only one of induction): induction "
                             "stays off");
  } else {
    props::warn_on_line(m, "ATATPOT does nothing: its second word is none of EXREP, DISPR and INDUC");
  }
  // Taken anew over all three terms after each line, since a line may switch off the term that
  // held the maximum. Forms 1, 2 and 0 give 2; with dispersion then switched off the result is 1.
  m.totale[0] = std::max({m.totale[1], m.totale[2], m.totale[5]});
}

void dcodehbonds(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::Hbond& hb = m.hbond;
  // Labels in pairs (hydrogen, acceptor), one length per pair; a word left
  // without partner is passed over.
  const int labels = pl.nword - 1;
  // Integer division drops an odd label: five labels make two pairs, and word 5 (the keyword being
  // word 0) is the one reported as left over.
  const int pairs = labels / 2;
  if (labels % 2 != 0)
    props::warn_on_line(m, "HBONDS passes over the label " + vq::trimmed(pl.word_orig[std::size_t(labels)]) +
                               ", which has no partner");
  if (pl.nnum > pairs)
    props::warn_on_line(m, vq::ff::format("('HBONDS passes over ',i0,' numbers beyond the lengths of its ',i0,"
                                          "' hydrogen bonds')",
                                          pl.nnum - pairs, pairs));
  if (pairs == 0) props::warn_on_line(m, "HBONDS does nothing: the line names no hydrogen bond");
  // This first pass checks the lengths of all pairs before the second pass stores one, so a bad
  // length is met while the list is still unchanged.
  for (int k = 0; k < pairs; ++k) {
    // Pair k has its hydrogen at word 1 + 2k and its acceptor at word 2 + 2k, so pair 1 is words 3
    // and 4. Messages show the words as the user typed them.
    const std::string bond =
        vq::trimmed(pl.word_orig[std::size_t(1 + 2 * k)]) + "..." + vq::trimmed(pl.word_orig[std::size_t(2 + 2 * k)]);
    // Lengths are matched to pairs by position. This test must precede the range check, which
    // reads number k.
    if (k >= pl.nnum) props::stop_on_line(m, " DCodeHBONDS :: the hydrogen bond " + bond + " has no length");
    props::value_in_range(m, pl.num[std::size_t(k)], "HBONDS length of " + bond + " (A)", 0.0, kMaxHbondLength, true);
  }
  for (int k = 0; k < pairs; ++k) {
    const std::string& wh = pl.word[std::size_t(1 + 2 * k)];
    const std::string& wa = pl.word[std::size_t(2 + 2 * k)];
    const int h = find_unique_atom(m, wh);
    if (h == 0) vq::vqexit(vq::ff::format("(' DCodeHBONDS :: unknown atom : ',a)", wh));
    const int a = find_unique_atom(m, wa);
    if (a == 0) vq::vqexit(vq::ff::format("(' DCodeHBONDS :: unknown atom : ',a)", wa));
    // The count is not reset here, so bonds from several HBONDS lines add up, and the limit
    // applies to their sum. It is tested before the write because count is also the next free
    // slot.
    if (hb.count >= density::Hbond::kMax)
      vq::vqexit(vq::ff::format("(' DCodeHBONDS :: more than ',i0,' hydrogen bonds')", density::Hbond::kMax));
    // The slots count from 0, but the atom numbers stored in them count from 1, as the labels do.
    hb.hydrogen[std::size_t(hb.count)] = h;
    hb.acceptor[std::size_t(hb.count)] = a;
    hb.distance[std::size_t(hb.count)] = pl.num[std::size_t(k)];
    ++hb.count;
  }
}

void dcodehpolar(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  density::PolarHydrogens& ph = m.polarhydrogens;
  for (int w = 1; w < pl.nword; ++w) {
    const std::string& word = pl.word[std::size_t(w)];
    const int i = find_unique_atom(m, word);
    if (i == 0) vq::vqexit(vq::ff::format("(' DCodeHPOLAR :: unknown atom : ',a)", word));
    // The list is full when npolar equals its size, so the test comes before the increment that
    // makes the next entry.
    if (ph.npolar >= ph.ihpolar.size(1))
      vq::vqexit(vq::ff::format("(' DCodeHPOLAR :: more than ',i0,' polar hydrogens (NAT)')", ph.ihpolar.size(1)));
    // The list counts from 1, hence the increment before the store. A label given twice takes two
    // entries; idpolarh stops at the first match, so the energies do not change.
    ph.ihpolar(++ph.npolar) = i;
  }
}

// --------------------------------------------------------- table fillers --

namespace {

void fill_elements(PotentialTables& t, int kind, const auto& rows, bool repulsion) {
  for (const ElementParams& r : rows) {
    // Repulsion uses both parameter slots, b in 1 and c in 2. Dispersion has the one parameter a
    // in slot 1, and its slot 2 keeps the 0 left by clear.
    if (repulsion) {
      t.set_element(r.z, 1, kind, r.b);
      t.set_element(r.z, 2, kind, r.c);
    } else {
      t.set_element(r.z, 1, kind, r.a);
    }
  }
}

void fill_pairwise(PotentialTables& t, int kind) {
  for (const PairwiseFit& p : kPairwise) {
    // The terms of a fit lie in the order of the kind constants, shifted by one: repulsion at
    // index 0, dispersion at 1, induction at 2. Renumbering the constants would break this.
    const PairTerm& c = p.term[std::size_t(kind - 1)];
    t.set_pairwise(p.za, p.zb, 1, kind, double(c.a));
    t.set_pairwise(p.za, p.zb, 2, kind, double(c.b));
    t.set_pairwise(p.za, p.zb, 3, kind, double(c.c));
    t.set_pairwise(p.za, p.zb, 4, kind, double(c.d));
  }
}

}  // namespace

void repulsive(PotentialTables& t, int form) {
  // Clearing comes first, as the parameter lists need not cover every element. What the form does
  // not list then reads as 0 and not as a value of the form used before.
  t.clear(kRepulsion);
  if (form == 1) fill_elements(t, kRepulsion, kSpackman, true);
  if (form == 2) fill_elements(t, kRepulsion, kWilliamsCox, true);
  if (form == 3) {
    // Repulsion owns sets 2 and 3, dispersion sets 1 and 4. With this split the two fillers can
    // run in either order, and Lennard-Jones may be chosen for one term alone.
    t.clear_lj(2);
    t.clear_lj(3);
    for (const LennardJonesPair& p : kLennardJones) t.set_lj(p.za, p.zb, 2, p.c12);
    // The hydrogen-bond coefficient exists for hydrogen with nitrogen (7) and oxygen (8). A user's
    // bond to another acceptor finds 0 in this set and is reported by calcvdw as not defined.
    for (int acceptor : {7, 8}) t.set_lj(1, acceptor, 3, kHbondC12);
  }
  if (form == 4) fill_pairwise(t, kRepulsion);
}

void dispersive(PotentialTables& t, int form) {
  t.clear(kDispersion);
  // The same element rows serve both terms; the last argument false picks their a instead of b and
  // c.
  if (form == 1) fill_elements(t, kDispersion, kSpackman, false);
  if (form == 2) fill_elements(t, kDispersion, kWilliamsCox, false);
  if (form == 3) {
    t.clear_lj(1);
    t.clear_lj(4);
    for (const LennardJonesPair& p : kLennardJones) t.set_lj(p.za, p.zb, 1, p.c6);
    for (int acceptor : {7, 8}) t.set_lj(1, acceptor, 4, kHbondC10);
  }
  if (form == 4) fill_pairwise(t, kDispersion);
}

void inductive(PotentialTables& t, int form) {
  t.clear(kInduction);
  // Any form but 4 leaves the kind at 0.
  if (form == 4) fill_pairwise(t, kInduction);
}

// -------------------------------------------------------------- set-up --

int definevdw(density::Model& m, PotentialTables& t, int unit) {
  const PotentialForms f = forms_of(m);
  if (unit != 0) vq::write(unit, "(/a/)", " Total Interaction energy calculation was requested");
  struct Kind {
    int form;
    const char* title;
    void (*fill)(PotentialTables&, int);
  };
  for (const Kind& k : {Kind{f.rep, "  Exchange-Repulsion : ", repulsive}, Kind{f.disp, "  Dispersion         : ", dispersive},
                        Kind{f.ind, "  Induction          : ", inductive}}) {
    // A term that is off keeps whatever its table held before. That does no harm, because calcvdw
    // skips a term of form 0 without a look-up.
    if (k.form == 0) continue;
    if (unit != 0) vq::write(unit, "( 100a)", k.title + form_name(k.form));
    k.fill(t, k.form);
  }
  if (unit != 0) {
    const density::PolarHydrogens& ph = m.polarhydrogens;
    // Form 2 is the one with a row of its own for polar hydrogens, so their labels are listed just
    // when it is in use for repulsion or dispersion.
    if ((f.rep == 2 || f.disp == 2) && ph.npolar > 0) {
      vq::write(unit, "(' Use Coombes''96 potential for the following H-atoms :')");
      std::vector<std::string> labels;
      for (int k = 1; k <= ph.npolar; ++k) labels.push_back(vq::padded(m.labels.atlab(ph.ihpolar(k)), 8));
      vq::write(unit, "(3x,6(a,1x))", labels);
    }
    // The listing reads the tables, so it has to follow the fillers above.
    prtvdw(m, t);
  }
  return f.rep == 1 || f.rep == 3 || f.disp == 1 || f.disp == 3 ? 1 : 0;
}

// ---------------------------------------------------------- pair energy --

bool idhbond(const density::Model& m, int ia, int ib, double rb) {
  const density::Hbond& hb = m.hbond;
  // HBONDS stores unique atoms, so both atoms of the pair are first traced back to theirs. A bond
  // to a symmetry image is then found as well.
  const int a = unique_atom(m, ia), b = unique_atom(m, ib);
  const std::string la = vq::padded(m.labels.atlab(a), 8), lb = vq::padded(m.labels.atlab(b), 8);
  // The stored lengths are in Angstrom, the argument in bohr.
  const double r = kBohr * rb;
  for (int k = 0; k < hb.count; ++k) {
    // The labels alone would also match other images of the same two atoms, so the distance
    // decides. With a stored length of 1.85, a pair at 1.855 passes and one at 1.87 does not.
    if (std::abs(r - hb.distance[std::size_t(k)]) > 0.01) continue;
    const std::string lh = vq::padded(m.labels.atlab(hb.hydrogen[std::size_t(k)]), 8);
    const std::string lx = vq::padded(m.labels.atlab(hb.acceptor[std::size_t(k)]), 8);
    if ((lh == la && lx == lb) || (lx == la && lh == lb)) {
      vq::write(m.io, "(4x,'IDHBond :: H-bond found: ',a,' ... ',a,'=',f7.3,' Ang')", vq::trimmed(la),
                vq::trimmed(lb), r);
      return true;
    }
  }
  return false;
}

int idpolarh(const density::Model& m, int i, int iz) {
  const density::PolarHydrogens& ph = m.polarhydrogens;
  // With no polar hydrogens named, the search for the unique atom is spared.
  if (ph.npolar <= 0) return iz;
  const int u = unique_atom(m, i);
  for (int k = 1; k <= ph.npolar; ++k)
    if (ph.ihpolar(k) == u) return 120;
  return iz;
}

PairEnergy calcvdw(const density::Model& m, const PotentialTables& t, int ia, int ib, double rb) {
  PairEnergy e;
  const PotentialForms f = forms_of(m);
  int za = m.atoms.iz(ia), zb = m.atoms.iz(ib);
  // Taken before za and zb may become 120 below. The pair tables end at 100 and 8, so a polar
  // hydrogen looked up as 120 would find no coefficients there.
  const int zmin = std::min(za, zb), zmax = std::max(za, zb);
  const double r = kBohr * rb;
  // The forms are tested first so that idhbond, which writes a note for each bond it finds, runs
  // just when forms 1 or 3 use its answer.
  const bool hb = (f.rep == 1 || f.rep == 3 || f.disp == 1 || f.disp == 3) && idhbond(m, ia, ib, rb);
  if (f.rep == 2 || f.disp == 2) {
    za = idpolarh(m, ia, za);
    zb = idpolarh(m, ib, zb);
  }
  auto fit = [&](int kind) {
    // A pair the fit does not cover has four zeros and gives 0 / r^0 + 0 / r^0 = 0, without the
    // warning that a missing Lennard-Jones coefficient brings.
    const double a = t.pairwise(zmin, zmax, 1, kind), b = t.pairwise(zmin, zmax, 2, kind);
    const double c = t.pairwise(zmin, zmax, 3, kind), d = t.pairwise(zmin, zmax, 4, kind);
    return a / std::pow(r, b) + c / std::pow(r, d);
  };
  // A Lennard-Jones pair without coefficient: reported, and the terms not
  // formed yet stay 0.
  auto undefined = [&](const char* what) {
    // The caller returns this result at once. A missing C12 therefore leaves all three energies at
    // 0, while a missing C6 keeps the repulsion already formed and leaves dispersion and induction
    // at 0.
    const std::string text =
        vq::ff::format("(' Warning: Lennard-Jones ',a,' potential for ',i3,'-',i3,  ' is not defined!')", what, za, zb);
    vq::vqtextio(" ");
    vq::vqtextio(text);
    vq::write(m.io, "(/a)", text);
    return e;
  };

  switch (f.rep) {
    case 0: break;
    case 1:
      // For a user's hydrogen bond e.rep keeps its initial 0. Otherwise the exponent takes the
      // distance in bohr and kHartreeKJ turns the result into kJ/mol; the other forms use r in
      // Angstrom.
      if (!hb)
        e.rep = kHartreeKJ * t.element(za, 1, kRepulsion) * t.element(zb, 1, kRepulsion) *
                std::exp(-(t.element(za, 2, kRepulsion) + t.element(zb, 2, kRepulsion)) * rb);
      break;
    case 2:
      // The pair takes the geometric mean of the two b and, through the factor 0.5, the arithmetic
      // mean of the two c: values of 3.6 and 3.8 give exp(-3.7 r).
      e.rep = std::sqrt(t.element(za, 1, kRepulsion) * t.element(zb, 1, kRepulsion)) *
              std::exp(-(t.element(za, 2, kRepulsion) + t.element(zb, 2, kRepulsion)) * r * 0.5);
      break;
    case 3: {
      const double c = t.lj(zmin, zmax, hb ? 3 : 2);
      // Zero stands for no entry, since the sets are zeroed before they are filled.
      if (c == 0.0) return undefined(hb ? "C12 H-bond" : "C12");
      e.rep = c / std::pow(r, 12);
      break;
    }
    case 4: e.rep = fit(kRepulsion); break;
    default: vq::vqexit(" calcVDW :: unknown iRep");
  }

  switch (f.disp) {
    case 0: break;
    case 1:
      if (!hb)
        e.disp = -(kHartreeKJ * t.element(za, 1, kDispersion) * t.element(zb, 1, kDispersion) / std::pow(rb, 6));
      break;
    case 2:
      e.disp = -(std::sqrt(t.element(za, 1, kDispersion) * t.element(zb, 1, kDispersion)) / std::pow(r, 6));
      break;
    case 3: {
      // The same flag chooses the set here and the power below; the two must change together, as a
      // C10 belongs with r^10 and a C6 with r^6.
      const double c = t.lj(zmin, zmax, hb ? 4 : 1);
      if (c == 0.0) return undefined(hb ? "C10 H-bond" : "C6");
      e.disp = hb ? -c / std::pow(r, 10) : -c / std::pow(r, 6);
      break;
    }
    // The fit has the shape used for repulsion, and the minus sign applied here makes a positive
    // fit an attraction. Induction does the same.
    case 4: e.disp = -fit(kDispersion); break;
    default: vq::vqexit(" calcVDW :: unknown iDisp");
  }

  switch (f.ind) {
    case 0: break;
    case 4: e.ind = -fit(kInduction); break;
    // Numbers 1 to 3 also end here, for induction knows no form but 4.
    default: vq::vqexit(" calcVDW :: unknown iInd");
  }
  return e;
}

// ------------------------------------------------------------- listing --

void prtpairwise(int unit, std::vector<double> v, const PotentialTables& t, int kind, int ncol) {
  std::sort(v.begin(), v.end());
  static constexpr const char* kHead[4] = {
      "(/' Z(A)  Z(B)',13x,'a(A,B)')", "(/' Z(A)  Z(B)',13x,'a(A,B)',10x,'b(A,B)')",
      "(/' Z(A)  Z(B)',13x,'a(A,B)',10x,'b(A,B)',10x,'c(A,B)')",
      "(/' Z(A)  Z(B)',13x,'a(A,B)',10x,'b(A,B)',10x,'c(A,B)',                                                     "
      "10x,'d(A,B)')"};
  // Keeps ncol - 1 inside the four headings and k inside the coefficients of the table.
  ncol = std::clamp(ncol, 1, 4);
  vq::write(unit, kHead[ncol - 1]);
  // The inner loop starts at i, so pairs of like elements are listed and no pair comes twice: the
  // elements 1, 6 and 8 give six rows.
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i; j < v.size(); ++j) {
      int za = int(std::lround(v[i])), zb = int(std::lround(v[j]));
      if (zb < za) std::swap(za, zb);
      std::vector<double> c;
      for (int k = 1; k <= ncol; ++k) c.push_back(t.pairwise(za, zb, k, kind));
      vq::write(unit, "(1x,i3,' - ',i3,'  :',1x,100f16.3)", za, zb, c);
    }
}

void prtvdw(const density::Model& m, const PotentialTables& t) {
  const int io = m.io;
  const PotentialForms f = forms_of(m);
  std::vector<double> elements;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    // Kept as a double because prtpairwise takes its elements so. Whole numbers of this size are
    // exact in a double, which makes the equality search below sound.
    const double z = m.atoms.iz(i);
    if (std::find(elements.begin(), elements.end(), z) == elements.end()) elements.push_back(z);
  }
  // The per-atom rows of the element forms: b and c, or a.
  auto atom_rows = [&](int form, int kind, bool repulsion) {
    vq::write(io, repulsion ? "(/5x,'N  atom       iZ           b             c')"
                            : "(/5x,'N  atom       iZ           a')");
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      if (m.atoms.jmask(i) == 0) continue;
      // Under form 2 a polar hydrogen shows 120 in the iZ column, and its parameters come from
      // that row, the same one calcvdw uses.
      const int z = form == 2 ? idpolarh(m, i, m.atoms.iz(i)) : m.atoms.iz(i);
      const std::string label = vq::padded(m.labels.atlab(i), 8);
      if (repulsion)
        vq::write(io, "(i6,2x,a,2x,i3,2f14.3)", i, label, z, t.element(z, 1, kind), t.element(z, 2, kind));
      else
        vq::write(io, "(i6,2x,a,2x,i3,2f14.3)", i, label, z, t.element(z, 1, kind));
    }
  };

  if (f.rep != 0) {
    vq::write(io, "(/a)", " Repulsion potentials are in form : ");
    switch (f.rep) {
      case 1: vq::write(io, "(3x,'Erep(AB) = b(A) * b(B) * exp[-(c(A)+c(B))*R)]')"); break;
      case 2:
        vq::write(io,
                  "(3x,                                                                'Erep(AB) = sqrt[b(A)*b(B)] * "
                  "[exp(-(c(A)+c(B))*R)/2.0 ]')");
        break;
      case 3: vq::write(io, "(3x,'Erep(AB) = C12(A,B)/R^12')"); break;
      case 4: vq::write(io, "(3x,'Erep(AB) = a(A,B)/R^b(A,B) + c(A,B)/R^d(A,B) ')"); break;
      default: break;
    }
    // The tables follow the formula by kind of parameter: pair rows for form 4, atom rows for
    // forms 1 and 2. Form 3 prints its formula alone.
    if (f.rep == 4) prtpairwise(io, elements, t, kRepulsion, 4);
    if (f.rep == 1 || f.rep == 2) atom_rows(f.rep, kRepulsion, true);
  }

  if (f.disp != 0) {
    vq::write(io, "(/a)", " Dispersion potentials are in form : ");
    switch (f.disp) {
      case 1: vq::write(io, "(3x,'Edisp(AB) = -a(A)*a(B)/R^6 ')"); break;
      case 2: vq::write(io, "(3x,'Edisp(AB) = -sqrt(a(A)*a(B))/R^6')"); break;
      case 3: vq::write(io, "(3x,'Edisp(AB) = -C6(A,B)/R^6  -or-  -C10(A,B)/R^10')"); break;
      default: break;
    }
    if (f.disp == 4) prtpairwise(io, elements, t, kDispersion, 4);
    if (f.disp == 1 || f.disp == 2) atom_rows(f.disp, kDispersion, false);
    if (f.ind != 0) {
      vq::write(io, "(/a)", " Induction potentials are in form : ");
      if (f.ind == 4) {
        vq::write(io, "(3x,'Eind(AB) = a(A,B)/R^b(A,B) + c(A,B)/R^d(A,B) ')");
        prtpairwise(io, elements, t, kInduction, 4);
      }
    }
  }
}

}  // namespace vq::energ
