// vqmod2: atom tables, neighbour lists, local axes and the rigid-bond tables.
#include <cmath>
#include <cstdlib>

#include "common/dmsda.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/localaxes.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "thermal/mod2.hpp"

namespace vq::thermal {

namespace {

// Turns atom positions into neighbour lists, local axes and tables of displacement differences
// along interatomic lines. con fills the neighbour lists, setloc picks the axis atoms from them,
// and setcor builds the axes, so they must run in that order; delmsda needs only positions and
// tensors, and cdms combines its tables with the lists of con. Atom numbers are 1-based positions
// in one Mod2Atoms, whereas a packed pair table counts from the start of its own range.
const char* const dashes = "(80('-'))";
const Mat3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

Vec3 minus(const Vec3& p, const Vec3& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3 cross(const Vec3& u, const Vec3& v) {
  Vec3 w{};
  crosuv(u, v, w);
  return w;
}

std::string label8(const Mod2Atoms& at, int i) { return padded(at.label[std::size_t(i)], 8); }

}  // namespace

// Two entries beyond count leave room for the unused entry 0 and the dummy atom: count = 5 gives 7
// entries, with the dummy at index 6.
void Mod2Atoms::resize(int count) {
  n = count;
  const std::size_t m = std::size_t(count) + 2;
  label.resize(m);
  x.resize(m);
  u.resize(m);
  axes.resize(m);
}

Mat3 btou(const Sym6& u) { return {{{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}}}; }
// Reads the upper triangle only, so the lower one is taken to be its mirror image.
Sym6 utob(const Mat3& t) { return {t[0][0], t[1][1], t[2][2], t[0][1], t[0][2], t[1][2]}; }

void prp(int l, int f, int last, const Mod2Atoms& at) {
  write(l, dashes);
  write(l, "(' ATOM     ',8x,'X',10x,'Y',10x,'Z',10x,'/ U(ii) U(ij)')");
  for (int i = f; i <= last; ++i) {
    write(l, "(1X,A8,2X,4(F11.6))", label8(at, i), at.x[std::size_t(i)]);
    write(l, "(11X,6(F11.6))", at.u[std::size_t(i)]);
  }
  write(l, dashes);
}

void trmx(int f, int l, const Mat3& a, Mod2Atoms& at) {
  for (int i = f; i <= l; ++i) at.x[std::size_t(i)] = mul(a, at.x[std::size_t(i)]);
}

// Works in place, as trmx does: a second call transforms the tensors again.
void trmu(int f, int l, const Mat3& a, Mod2Atoms& at) {
  for (int i = f; i <= l; ++i) at.u[std::size_t(i)] = utob(trm(btou(at.u[std::size_t(i)]), a));
}

void con(int f, int l, int listing, const Mod2Atoms& at, std::vector<std::vector<int>>& icon) {
  const int n = l - f + 1;
  std::vector<double> cntv(std::size_t(n) + 1, 0.0);
  std::vector<int> order;
  for (int g = f; g <= l; ++g) {
    for (int j = f; j <= l; ++j) {
      const double d = norm(minus(at.x[std::size_t(j)], at.x[std::size_t(g)]));
      // Besides rejecting coincident atoms, this guarantees that the atom's own zero distance is
      // the smallest, which the loops from k = 2 below rely on.
      if (j != g && d < 1e-4)
        throw Error("vq_mod2.inp: atoms " + trimmed(at.label[std::size_t(g)]) + " and " +
                    trimmed(at.label[std::size_t(j)]) + " of one group stand at the same place");
      cntv[std::size_t(j - f + 1)] = d;
    }
    indexx(n, cntv, order);
    std::vector<int>& nb = icon[std::size_t(g)];
    nb.assign(1, 0);  // slot 0 unused
    const std::string own = label8(at, g);
    ff::ItemList items;
    items.add(own);
    std::vector<std::string> labels;
    labels.reserve(std::size_t(n));
    for (int k = 2; k <= n; ++k) {
      // The sort numbers positions within the group from 1; f - 1 shifts them to atom numbers.
      // With f = 4, position 3 is atom 6.
      const int j = f - 1 + order[std::size_t(k)];
      nb.push_back(j);
      labels.push_back(label8(at, j));
    }
    for (int k = 2; k <= n; ++k) {
      items.add(labels[std::size_t(k - 2)]);
      items.add(cntv[std::size_t(order[std::size_t(k)])]);
    }
    write(listing, "(a8/4(1x,a8,f7.4))", items);
  }
}

// slots is the number of atoms in the group, so neighbours fill slots 1 to slots - 1 and a pair of
// atoms can have no second direction. A neighbour exactly opposite the nearest one also counts as
// on the line: with neighbours at (1,0,0), (-1,0,0) and (0,1.5,0) from the atom, the cross
// products have lengths 0 and 1.5, and slot 3 is returned.
int grlin(int g, int slots, const std::vector<std::vector<int>>& icon, const Mod2Atoms& at) {
  if (slots <= 2) return 0;
  const std::vector<int>& nb = icon[std::size_t(g)];
  const Vec3 p1 = minus(at.x[std::size_t(nb[1])], at.x[std::size_t(g)]);
  for (int k = 2; k <= slots - 1; ++k) {
    const Vec3 pk = minus(at.x[std::size_t(nb[std::size_t(k)])], at.x[std::size_t(g)]);
    if (norm(cross(p1, pk)) > 1e-6) return k;
  }
  return 0;
}

// Needs the lists of con for the same range and at least two atoms in it, since slot 1 is read for
// each atom.
void setloc(int f, int l, const std::vector<std::vector<int>>& icon, const Mod2Atoms& at,
            std::vector<AxisCodes>& codes) {
  const int slots = l - f + 1;
  for (int i = f; i <= l; ++i) {
    const std::vector<int>& nb = icon[std::size_t(i)];
    const int k = grlin(i, slots, icon, at);
    codes[std::size_t(i)] = {1, 2, nb[1], i, k > 0 ? nb[std::size_t(k)] : 0};
  }
}

// Places the dummy one unit from the midpoint of the first and last atoms, at right angles to the
// line. There is a single dummy entry, so the axes of one linear group must be built before the
// next group overwrites it.
void setdum(int f, int l, Mod2Atoms& at, std::vector<AxisCodes>& codes) {
  const std::size_t dum = std::size_t(at.n) + 1;
  at.label[dum] = "DUM";
  const Vec3 p = at.x[std::size_t(f)];
  const Vec3 d = minus(at.x[std::size_t(l)], p);
  Vec3 mid{};
  for (std::size_t k = 0; k < 3; ++k) mid[k] = (p[k] + at.x[std::size_t(l)][k]) / 2.0;
  Vec3 w = cross(mid, d);
  if (norm(mid) < 1e-6) w = cross(p, d);
  if (norm(w) <= 1e-6) {
    // The line runs through the origin: any direction at right angles to it.
    std::size_t k = 0;
    // The axis along which d is smallest cannot be parallel to d, so the cross product does not
    // vanish. For d = (0,0,2) the tie keeps x, and w becomes (0,2,0).
    for (std::size_t c = 1; c < 3; ++c)
      if (std::abs(d[c]) < std::abs(d[k])) k = c;
    Vec3 e{};
    e[k] = 1.0;
    w = cross(d, e);
  }
  const double len = norm(w);
  for (std::size_t k = 0; k < 3; ++k) at.x[dum][k] = mid[k] + w[k] / len;
  for (int i = f; i <= l; ++i) codes[std::size_t(i)][4] = int(dum);
}

void setcor(int g, const Group& gr, int l, Mod2Atoms& at, std::vector<AxisCodes>& codes) {
  if (gr.linear) {
    setdum(gr.first, gr.last, at, codes);
    write_list(l, "Group ", g, " is linear");
    write(l, "('Dummy-atom coordinates ',3f10.6)", at.x[std::size_t(at.n) + 1]);
  }
  write(l, "(20x,'Atomic site coordinate systems'/)");
  write(l, "(' ATOM     ',7X,'ATOMS',7X,' V1 DISTANCE',7X,              'ATOMS',7X,' V2 DISTANCE  R/L')");
  write(l, dashes);
  static constexpr const char* xyz[] = {"X", "Y", "Z"};
  for (int i = gr.first; i <= gr.last; ++i) {
    const AxisCodes& c = codes[std::size_t(i)];
    // The sign of ATOM0 carries the handedness, passed on below as c[2] < 1 and listed as R or L;
    // only its magnitude is an atom number.
    const int a0 = std::abs(c[2]);
    double d1 = 0.0, d2 = 0.0;
    // ATOM2 is still 0 here if grlin found no second direction and the group is not marked linear;
    // such an atom ends in the error below.
    bool defined = a0 != i && c[4] != c[3] && c[4] > 0;
    if (defined) {
      const Vec3 v1 = minus(at.x[std::size_t(a0)], at.x[std::size_t(i)]);
      const Vec3 v2 = minus(at.x[std::size_t(c[4])], at.x[std::size_t(c[3])]);
      defined = local_axes(v1, v2, c[0], c[1], c[2] < 1, identity, identity, at.axes[std::size_t(i)], d1, d2);
    }
    if (!defined) {
      write(l, "(2x,a8,3x,'* * * No coordinate system is defined * * *')", label8(at, i));
      throw Error(" * * * No local coordinate system for atom " + trimmed(at.label[std::size_t(i)]) + " (group " +
                  std::to_string(g) + "): its neighbours do not fix two directions");
    }
    const bool fwd = c[0] > 0;
    // A negative AX1 swaps the two labels of the first vector. AX2 indexes xyz without abs, so it
    // must lie between 1 and 3.
    write(l, "(2x,a8,2(1x,a8,'- ',a8,1x,a1,3x,f6.3,1x),3x,a1)", label8(at, i), fwd ? label8(at, i) : label8(at, a0),
          fwd ? label8(at, a0) : label8(at, i), xyz[std::abs(c[0]) - 1], d1, label8(at, c[3]), label8(at, c[4]),
          xyz[c[1] - 1], d2, c[2] >= 1 ? "R" : "L");
  }
  write(l, dashes);
}

// Positions and tensors must be in the same Cartesian frame. Each entry is the later atom's
// mean-square displacement along the joining line minus the earlier one's: 0.020 and 0.023 give
// 0.003.
std::vector<double> delmsda(int listing, int f, int l, const Mod2Atoms& at) {
  const int n = l - f + 1;
  std::vector<double> table(std::size_t(n) * std::size_t(n - 1) / 2, 0.0);
  write(listing, dashes);
  dmsda_heading(listing);
  std::vector<DmsdaPartner> partners;
  for (int g = f; g <= l; ++g) {
    partners.clear();
    const Mat3 ug = btou(at.u[std::size_t(g)]);
    for (int i = g + 1; i <= l; ++i) {
      const Vec3 d = minus(at.x[std::size_t(g)], at.x[std::size_t(i)]);
      const double r = norm(d);
      if (r < 1e-4)
        throw Error("atoms " + trimmed(at.label[std::size_t(g)]) + " and " + trimmed(at.label[std::size_t(i)]) +
                    " stand at the same place");
      const Vec3 e = {d[0] / r, d[1] / r, d[2] / r};
      const Mat3 ui = btou(at.u[std::size_t(i)]);
      const Vec3 wg = mul(ug, e), wi = mul(ui, e);
      const double zg = e[0] * wg[0] + e[1] * wg[1] + e[2] * wg[2];
      const double zi = e[0] * wi[0] + e[1] * wi[1] + e[2] * wi[2];
      // Shifting both atoms to start at 1 makes the table independent of f. For n = 4 the pairs of
      // atom 1 take entries 0 to 2, and pair (2,3) takes entry 3. The table keeps the unscaled
      // value; only the listing goes through dmsda_units.
      table[pair_index(n, g - f + 1, i - f + 1)] = zi - zg;
      partners.push_back({label8(at, i), r <= 1.5, r, dmsda_units(zi - zg)});
    }
    dmsda_rows(listing, label8(at, g), partners);
  }
  write(listing, dashes);
  return table;
}

// Both tables must span atoms 1 to at.n, because one index serves them both.
void cdms(int l, const Mod2Atoms& at, const std::vector<std::vector<int>>& icon, const std::vector<double>& refined,
          const std::vector<double>& calculated) {
  write(l, "('DMSDAs for the closest links, ADPs in crystal frame'/)");
  write(l, "('atom1  -  atom2 ',6x,'REFINED    CALCULATED  DIFFERENCE'/)");
  for (int i = 1; i <= at.n; ++i) {
    const std::vector<int>& nb = icon[std::size_t(i)];
    for (std::size_t k = 1; k < nb.size() && k <= 8; ++k) {
      const int j = nb[k];
      // Lists a pair once, from its lower-numbered atom. Skipped partners still use up one of the
      // eight places, so the pair appears only if the higher-numbered atom is among the eight
      // nearest of the lower.
      if (j <= i) continue;
      const std::size_t p = pair_index(at.n, i, j);
      write(l, "(a8,2x,a8,3f12.6)", label8(at, i), label8(at, j), refined[p], calculated[p],
            refined[p] - calculated[p]);
    }
  }
}

}  // namespace vq::thermal
