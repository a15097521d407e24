// Functional-group classification of vqnefa: a fixed decision tree over the
// element of an atom, its neighbour count, the element groups of its
// neighbours, ring membership and planarity.
#include "setup/nefa/groups.hpp"

#include <algorithm>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/equivalence.hpp"
#include "setup/nefa/planarity.hpp"

namespace vq::nefa {

namespace {

// Serves one atom for one run. A branch of the tree calls start, which raises the flag, and then
// ends in name, which keeps it, or in unknown or none, which take it back. So after run the flag
// is 1 only together with a group name. A new branch must keep to this pattern.
class Classifier {
public:
  // Results of an earlier pass are cleared here, so an atom that no branch recognises ends with
  // flag 0 and an empty name.
  Classifier(Nefa& nf, int atom) : nf_(nf), atom_(atom), a_(nf.atom(atom)) {
    a_.exflag = 0;
    a_.group.clear();
  }

  void run() {
    switch (z(atom_)) {
      case 1: hydrogen(); break;
      case 6: carbon(); break;
      case 7: nitrogen(); break;
      case 8: oxygen(); break;
      case 15: phosphorus(); break;
      default: break;
    }
  }

private:
  // What the tree looks at; atom 0 (absent) has no neighbours.
  int z(int k) const { return k == 0 ? 0 : nf_.atom(k).z; }
  // Giving 0 for the absent atom lets the searches below return 0 and have their result tested by
  // count without a separate check; nb and groups have no such guard and need a real atom.
  int n(int k) const { return k == 0 ? 0 : nf_.nei(k).count(); }
  const std::vector<int>& nb(int k) const { return nf_.nei(k).atoms; }
  const std::vector<ElementGroup>& groups(int k) const { return nf_.nei(k).groups; }
  // Group g (0-based) of atom k is element zg with (when given) size members.
  bool group_is(int k, std::size_t g, int zg, int size = -1) const {
    // An index past the last group gives false, so callers may ask for a second or third group
    // without knowing how many there are.
    const auto& gs = groups(k);
    return g < gs.size() && gs[g].z == zg && (size < 0 || int(gs[g].members.size()) == size);
  }
  // Looks at the final group only. The tests of the tree expect the groups in rising atomic
  // number, so for a carbon with neighbours C, C, N this asks about the nitrogen.
  bool last_is(int k, int zg, int size = -1) const {
    const auto& gs = groups(k);
    return !gs.empty() && group_is(k, gs.size() - 1, zg, size);
  }
  const ElementGroup* group_of(int k, int zg) const {
    for (const ElementGroup& g : groups(k)) {
      if (g.z == zg) return &g;
    }
    return nullptr;
  }
  int count_of(int k, int zg) const {
    const ElementGroup* g = group_of(k, zg);
    return g ? int(g->members.size()) : 0;
  }
  bool all_h_or_c(int k) const {
    const auto& v = nb(k);
    return std::all_of(v.begin(), v.end(), [&](int m) { return z(m) == 1 || z(m) == 6; });
  }
  bool all_carbon(int k) const {
    const auto& v = nb(k);
    return std::all_of(v.begin(), v.end(), [&](int m) { return z(m) == 6; });
  }
  // The first member of k's neighbours (in list order) of element zg, the
  // index-th one, or 0.
  int nth_of(int k, int zg, int index) const {
    // The counter moves only on atoms of element zg, because the element test comes first. With
    // neighbours O, C, O and zg 8, index 1 gives the third atom.
    int seen = 0;
    for (const int m : nb(k)) {
      if (z(m) == zg && seen++ == index) return m;
    }
    return 0;
  }
  // The member of k's oxygen group that is not this atom, or 0.
  int other_oxygen(int k) const {
    // The atom left out is the one being classified, not k, so this serves only when that atom is
    // itself an oxygen bonded to k.
    const ElementGroup* g = group_of(k, 8);
    if (!g) return 0;
    for (const int m : g->members) {
      if (m != atom_) return m;
    }
    return 0;
  }
  bool planar(int k, bool print) const {
    // The test covers the neighbours of k together with k itself, so a central atom lifted out of
    // the plane of its neighbours counts too.
    return planarity(nf_, print ? 1 : 0, collectnei(nf_, k), 3) == 1;
  }
  bool in_ring(int k, int ring) const {
    // An atom that belongs to two rings is in neither by this test, since isitcyclic sets inplanar
    // only for membership of exactly one ring.
    const RingStatus st = isitcyclic(nf_, k);
    return st.inplanar == 1 && st.ring == ring;
  }

  void start(const char* tag) {
    write(lu_log, "(/' DetExcept :: checking ',a,' group...')", tag);
    a_.exflag = 1;
  }
  void unknown(const char* tag) {
    write(lu_log, "(/' DetExcept :: Unknown ',a,' functional group'/)", tag);
    none();
  }
  void none() {
    a_.exflag = 0;
    a_.group.clear();
  }
  void name(const char* text) { a_.group = text; }

  void hydrogen() {
    if (nb(atom_).empty()) return;
    const int a = nb(atom_)[0];
    if (z(a) == 8 && n(a) == 2) {
      start("x-o-H");
      // The hydrogen being classified fills the first group of the oxygen, so the second holds the
      // atom on the far side. Water has a single group (H, H) and stops here, before the second
      // one is read.
      if (groups(a).size() != 2) return unknown("x-o-H [1]");
      const int x = groups(a)[1].members[0];
      if (z(x) == 6) {
        if (n(x) == 4) return name("alcohol");
        if (n(x) != 3) return unknown("c-o-H");
        const RingStatus st = isitcyclic(nf_, x);
        // Outside rings a three-coordinate carbon must carry exactly two oxygens, this one and one
        // more, to count as an acid; an enol carbon with one oxygen is reported as unknown.
        if (st.onring == 0) return last_is(x, 8, 2) ? name("carboxylic") : unknown("c-o-H");
        return st.inplanar == 1 ? name("phenol") : unknown("c-o-H");
      }
      if (z(x) == 15) return n(x) == 4 ? name("phosp... acid") : unknown("p-o-H");
      return unknown("x-o-H [2]");
    }
    if (z(a) == 7 && n(a) == 3) {
      start("x2-n-H");
      if (!planar(a, nf_.opt.verbosity >= 3)) return name("pyramidal amine");
      return isitcyclic(nf_, a).inplanar == 1 ? name("aromatic") : name("planar amine");
    }
  }

  void carbon() {
    const RingStatus st = isitcyclic(nf_, atom_);
    // r is 0 both for a carbon outside rings and for one in a non-planar ring or in several rings;
    // the branches below treat these alike.
    const int r = st.inplanar == 1 ? st.ring : 0;
    const int cnt = n(atom_);
    if (cnt == 4) {
      if (!last_is(atom_, 7, 1)) return;
      start("n-C-(c/h)3");
      const auto& gs = groups(atom_);
      // The last group is the single nitrogen already tested, so the loop stops before it and
      // checks the other three neighbours.
      for (std::size_t g = 0; g + 1 < gs.size(); ++g) {
        if (gs[g].z != 1 && gs[g].z != 6) return unknown("n-C-(x/y/z)");
      }
      const int nn = gs.back().members[0];
      write(lu_log, "(100a)", " Checking connected N-atom = ", padded(nf_.atom(nn).label, 8));
      if (n(nn) == 4) return name("ammonium");
      if (n(nn) == 3) return planar(nn, false) ? name("planar amine") : name("pyramidal amine");
      return unknown("n-C-(c/h)3");
    }
    if (cnt != 3) return;
    // With three neighbours in all, one atom in the first group and two in the second account for
    // the whole surroundings of the carbon.
    const bool carboxyl = group_is(atom_, 0, 6, 1) && group_is(atom_, 1, 8, 2);
    const bool carbamate = group_is(atom_, 0, 7, 1) && group_is(atom_, 1, 8, 2);
    if (r == 0) {
      if (group_is(atom_, 0, 6, 2) && group_is(atom_, 1, 8, 1)) {
        start("c2Co");
        return n(groups(atom_).back().members[0]) == 1 ? name("ketone") : unknown("c2--C--o-");
      }
      if (carboxyl) return oxygens(false);
      if (carbamate) return oxygens(true);
      return;
    }
    if (carboxyl) return oxygens(false);
    if (carbamate) return oxygens(true);
    if (last_is(atom_, 8, 1)) {
      start("C(cyc)-o-x");
      const int o = groups(atom_).back().members[0];
      if (!in_ring(o, r)) {
        if (n(o) == 1) return name("phenolate");
        // One neighbour of o is this carbon, so a single group means C-O-C; that ether case gets
        // the same name as C-O-H.
        if (n(o) == 2 && (groups(o)[0].z == 1 || groups(o).size() == 1)) return name("phenolic");
      }
      return unknown("C-o-x");
    }
    if (last_is(atom_, 7, 1)) {
      start("C(cyc)-n=");
      const int nn = groups(atom_).back().members[0];
      if (in_ring(nn, r)) {
        if (n(nn) == 3 && all_h_or_c(nn)) return name("substituted nitrogen");
        if (n(nn) == 2) return name("non-substituted nitrogen");
        return unknown("C(cyc)-n=");
      }
      if (n(nn) == 3) {
        if (last_is(nn, 8, 2)) return name("nitrophenyl");
        return all_h_or_c(nn) ? name("aminophenyl") : unknown("C(cyc)-n=");
      }
      if (n(nn) == 4) return all_h_or_c(nn) ? name("protonated aminophenyl") : unknown("C(cyc)-n=");
      return two_nitrogens(r);  // the one nitrogen lies outside ring r: unrecognised
    }
    if (last_is(atom_, 7, 2)) return two_nitrogens(r);
    start("c(sp3,cyc)-C(cyc)=x");
    // A ring carbon without a single oxygen or one or two nitrogens as its last group arrives
    // here, and is named only if a four-coordinate carbon of the same ring is next to it.
    for (const int m : nb(atom_)) {
      if (z(m) == 6 && n(m) == 4 && in_ring(m, r)) return name("cycloene");
    }
    unknown("c(sp3,cyc)-C(cyc)=x");
  }

  // Two nitrogen neighbours of a ring carbon, each counted only in its ring.
  void two_nitrogens(int r) {
    start("n-C(cyc)-n");
    int counts[2] = {0, 0};
    int seen = 0;
    for (const int m : nb(atom_)) {
      if (z(m) != 7 || seen >= 2) continue;
      counts[seen++] = in_ring(m, r) ? n(m) : 0;
    }
    // A nitrogen outside ring r counts 0. Counts 2 and 2, or 2 and 0, have maximum 2 and give the
    // non-substituted name; 3 and 3 have minimum 3 and give the substituted one; 2 and 3 meet
    // neither test and end as unknown.
    if (std::max(counts[0], counts[1]) == 2) return name("non-substituted nitrogens");
    if (std::min(counts[0], counts[1]) == 3) return name("substituted nitrogens");
    unknown("C(cyc)-n=");
  }

  // A carbon with one carbon (carbamate: nitrogen) and two oxygen neighbours.
  void oxygens(bool carbamate) {
    start("Coo(?)");
    const int o1 = nth_of(atom_, 8, 0), o2 = nth_of(atom_, 8, 1);
    if (n(o1) == 1 && n(o2) == 1) return name(carbamate ? "carbamate" : "carboxylate");
    // x is the oxygen that carries a further atom. If both have two neighbours the second in list
    // order is taken; if neither has, x is 0 and the group is unknown.
    const int x = n(o2) == 2 ? o2 : n(o1) == 2 ? o1 : 0;
    if (x == 0) return unknown("cOO(?)");
    if (groups(x)[0].z == 1) return name(carbamate ? "carbamic acid" : "carboxylic");
    if (!all_carbon(x)) return unknown("cOO(?)");
    int y = 0;
    for (const int m : nb(x)) {
      if (m != atom_) {
        y = m;
        break;
      }
    }
    if (carbamate) return n(y) == 4 ? name("carbamate ester") : unknown("cOO(?)");
    if (n(y) == 3) return name("anhydride");
    if (n(y) == 4) return name("ester");
    unknown("cOO(?)");
  }

  void nitrogen() {
    const int cnt = n(atom_);
    if (cnt < 2 || !planar(atom_, false)) return;
    // A bonded hydrogen would fill the first group, so N-H atoms leave here without a name.
    if (cnt != 3 || groups(atom_)[0].z != 6) return;
    start("c-Nc1-c1 N-planar c1=?");
    int c[3];
    // A missing carbon counts 0. Neighbours C, C, O therefore give lo 0 and end as unknown.
    for (int k = 0; k < 3; ++k) c[k] = n(nth_of(atom_, 6, k));
    const int s = c[0] + c[1] + c[2];
    const int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    // Once the lowest count is 3 and the highest 4, the sum tells how many are four-coordinate:
    // 3+4+4 = 11 or 3+3+4 = 10. Three equal counts fall through to unknown.
    if (lo == 3 && hi == 4 && s == 11) return name("csp2sp3sp3");
    if (lo == 3 && hi == 4 && s == 10) return name("csp3sp2sp2");
    unknown("c-Nc1-c1 planar");
  }

  // A carbon with three neighbours and two oxygens of which one carries a
  // further atom: carboxyl carbon.
  bool carboxyl_carbon(int k) const { return n(k) == 3 && group_is(k, 0, 6, 1) && group_is(k, 1, 8, 2); }
  bool exactly(int k, int z1, int n1, int z2, int n2) const {
    return n(k) == 3 && groups(k).size() == 2 && group_is(k, 0, z1, n1) && group_is(k, 1, z2, n2);
  }

  void oxygen() {
    const int cnt = n(atom_);
    const auto& gs = groups(atom_);
    if (cnt == 2 && gs[0].z == 1) {
      // Water has only one group, so this test fails and its oxygen gets no name.
      if (!group_is(atom_, 1, 6)) return;
      start("c-O-h");
      const int c = gs[1].members[0];
      const RingStatus st = isitcyclic(nf_, c);
      const int oxygens = count_of(c, 8);
      if (oxygens == 1) {
        if (n(c) == 3 && st.inplanar == 1) return name("phenol");
        if (n(c) == 3 || n(c) == 4) return name("alcohol");
        return unknown("c-O-h");
      }
      if (oxygens == 2) {
        // The carbon has two oxygens, this hydroxyl one and another. A terminal partner makes an
        // acid; a partner with further bonds leaves an alcohol.
        const int o2 = other_oxygen(c);
        if (o2 == 0) fail("DetExcept", "Could not identify \"other\" O-atom");
        return n(o2) == 1 ? name("carboxylic") : name("alcohol");
      }
      return unknown("x-O-h");
    }
    if (cnt == 2 && gs.size() == 1 && gs[0].z == 6) {
      start("c-O-c");
      const int a = nb(atom_)[0], b = nb(atom_)[1];
      auto ester = [&] {
        // Either side of the oxygen may be the carbonyl carbon, so both are tried. The carbon test
        // comes before the nitrogen one, so an ester wins where both would match.
        if (exactly(a, 6, 1, 8, 2) || exactly(b, 6, 1, 8, 2)) return name("ester");
        if (exactly(a, 7, 1, 8, 2) || exactly(b, 7, 1, 8, 2)) return name("carbamate ester");
        unknown("c-O-c");
      };
      if (carboxyl_carbon(a) && n(b) == 3) return carboxyl_carbon(b) ? name("anhydride") : ester();
      // Admits the counts 3 and 3 or 3 and 4. An ether between two four-coordinate carbons (4 and
      // 4) goes to unknown.
      if (std::min(n(a), n(b)) == 3 && (std::max(n(a), n(b)) == 3 || std::max(n(a), n(b)) == 4)) return ester();
      return unknown("c-O-c");
    }
    if (cnt != 1) return;
    const int x = nb(atom_)[0];
    if (z(x) == 6) return carbonyl(x);
    if (z(x) == 15) {
      start("(?)p=O");
      if (n(x) != 4) {
        write(lu_log, "(/' DetExcept :: Unknown ',a,' functional group',//,' See file group.ang for more info...'/)",
              "(?)p=O [1]");
        // The message is already written above, so only the flag and the name are reset.
        return none();
      }
      return phosphate(x, "cpOoo(?)");
    }
  }

  // A terminal oxygen on carbon c.
  void carbonyl(int c) {
    start("(?)c=O");
    if (n(c) != 3) return unknown("(?)c=O [1]");
    const bool thio = last_is(c, 16, 1);
    const auto& gs = groups(c);
    auto amide = [&] {
      // Without a nitrogen group nn is 0; the check on the group comes before n(nn) in the test,
      // so the element is settled first. The third group must be the oxygen, as in C, N, O.
      const int nn = group_is(c, 1, 7) ? gs[1].members[0] : 0;
      if (group_is(c, 1, 7) && group_is(c, 2, 8) && n(nn) > 2) return name("amide");
      unknown("(?)C=O [3]");
    };
    // The other oxygen o2 of c; y: the last neighbour of o2 other than c.
    auto beyond = [&](int o2) {
      // o2 has two neighbours in the usual case, c and the atom sought; if it has none other than
      // c, the result is 0 and its count is 0.
      int y = 0;
      for (const int m : nb(o2)) {
        if (m != c) y = m;
      }
      return y;
    };
    if (gs[0].z == 1) {
      if (group_is(c, 1, 6)) return name("aldehyde");
      return thio ? name("thioester") : unknown("(?)C=O [3]");
    }
    // Two carbons and this oxygen make up the three neighbours counted above, so nothing else can
    // be attached.
    if (gs[0].z == 6 && gs[0].members.size() == 2) return name("ketone");
    if (gs[0].z == 6 && gs[0].members.size() == 1 && group_is(c, 1, 8, 2)) {
      const int o2 = other_oxygen(c);
      if (n(o2) == 1) return name("carboxylate");
      if (n(o2) == 2 && groups(o2)[0].z == 1) return name("carboxylic");
      const int y = beyond(o2);
      if (n(y) == 3) return count_of(y, 8) == 2 ? name("anhydride") : none();
      if (n(y) == 4) return name("ester");
      return unknown("(?)C=O [2]");
    }
    if (gs[0].z == 6 && gs[0].members.size() == 1 && group_is(c, 1, 8)) {
      if (thio) return name("thioester");
      if (last_is(c, 16)) return amide();
      return unknown("(?)C=O [3]");
    }
    if (gs[0].z == 6) {
      if (thio) return name("thioester");
      return amide();
    }
    if (gs[0].z == 7 && gs[0].members.size() == 1 && group_is(c, 1, 8, 2)) {
      const int o2 = other_oxygen(c);
      if (n(o2) == 1) return name("carbamate");
      if (n(o2) == 2 && groups(o2)[0].z == 1) return name("carbamic acid");
      return n(beyond(o2)) == 4 ? name("carbamate ester") : unknown("(?)C=O [2]");
    }
    return thio ? name("thioester") : unknown("(?)C=O [3]");
  }

  void phosphorus() { phosphate(atom_, "cPooo(?)"); }

  // The three first oxygen neighbours of p and their neighbour counts.
  void phosphate(int p, const char* tag) {
    start(tag);
    int s = 0;
    // Each terminal oxygen adds 1 and each one with a further atom adds 2: 1+1+1 = 3, 1+1+2 = 4
    // and 1+2+2 = 5. Three substituted oxygens give 6 and are unknown.
    for (int k = 0; k < 3; ++k) s += n(nth_of(p, 8, k));
    if (s == 4) return name("CPO2(O-X)");
    if (s == 5) return name("CPO(O-X)2");
    if (s == 3) return name("CPO3");
    unknown(tag);
  }

  Nefa& nf_;
  int atom_;
  // Refers into the atom list of nf_, so that list must not grow while the object lives.
  Atom& a_;
};

}  // namespace

// Reads the neighbour lists and the rings, so both must be complete for atom i and the atoms
// around it before the call.
void detexcept(Nefa& nf, int i) { Classifier(nf, i).run(); }

}  // namespace vq::nefa
