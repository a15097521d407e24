// Final tables and cluster plots of the peak search.
#include "maps/rsd_tables.hpp"

#include "common/fortran_format.hpp"
#include "common/units.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace vq::maps::rsd {

namespace {

// Prints the closing tables of the peak search and draws clusters as line-printer plots. bongle()
// walks the working entries and bonds of SearchState for the peak list, distances, angles and
// symmetry contacts, packing short records several to a line through LineBuffer. pictur() turns
// the current cluster into orthogonal coordinates, has eigens() find its principal axes and plots
// entry numbers along them. Entries and clusters count from 1, so slot 0 of their arrays is not
// printed. The clusters, the bonds and the contact box must be in place before bongle() is called.
std::size_t at(int i) { return std::size_t(i); }

// The 72-character title as the 18 words of four characters it is printed in.
std::vector<std::string> title_words(const SearchState& st) {
  std::vector<std::string> w;
  // substr() throws when its start lies beyond the end, so the title needs at least 68 characters;
  // the header reader asks for 72.
  for (std::size_t i = 0; i < 72; i += 4) w.push_back(st.title.substr(i, 4));
  return w;
}

// Records written a few to a line: flush() writes what is pending.
template <class Rec>
class LineBuffer {
public:
  LineBuffer(int unit, std::string_view fmt, std::size_t per_line) : unit_(unit), fmt_(fmt), per_(per_line) {}
  // A full line is written at once, a partial one waits. There is no destructor to write it, so
  // the owner has to call flush() after the last add().
  void add(const Rec& r) {
    pending_.push_back(r);
    if (pending_.size() == per_) flush();
  }
  // The pending records become one flat item list that the format spreads over the line; with
  // nothing pending no line appears.
  void flush() {
    if (pending_.empty()) return;
    ff::ItemList items;
    for (const Rec& r : pending_) r.add_to(items);
    for (const std::string& line : ff::records(fmt_, items)) units().write_line(unit_, line);
    pending_.clear();
  }

private:
  int unit_;
  std::string fmt_;
  std::size_t per_;
  std::vector<Rec> pending_;
};

// The item order must match the format: the entry at the apex, p, stands between the two ends, and
// theta is in whole degrees.
struct AngleRecord {
  int j1, p, j2, theta;
  void add_to(ff::ItemList& items) const {
    items.add(j1);
    items.add(p);
    items.add(j2);
    items.add(theta);
  }
};

// sym is the operator number, negative when the image is also inverted; t is the full translation
// with the centring vector included.
struct ContactRecord {
  int i, j, sym;
  Vec3 t;
  double d;
  void add_to(ff::ItemList& items) const {
    items.add(i);
    items.add(j);
    items.add(sym);
    items.add(t);
    items.add(d);
  }
};

struct PairRecord {
  int p, q;
  void add_to(ff::ItemList& items) const {
    items.add(p);
    items.add(q);
  }
};

double rad_to_deg(double a) { return a * 180.0 / std::numbers::pi; }

}  // namespace

// Needs st.box as set by contact_box(), and st.bonds with the bonds of one entry next to each
// other.
void bongle(SearchState& st) {
  const int u = st.lunit, n = st.n_use;
  const std::vector<std::string> title = title_words(st);

  write(u,
        "(//1x,119('+')//1x,18a4,27x,'Interpreted peak list'//              /'  no   peak',10x,'x',9x,'y',9x,'z',"
        "9x,'height',9x,              ' cluster number'/)",
        title);
  for (int i = 1; i <= n; ++i) {
    const PeakRecord& p = st.work[at(i)];
    // A height of 9999 or more leaves its field blank, at the same width, so the cluster column
    // stays in line.
    const std::string height = p.h < 9999.0 ? ff::format("(f12.2)", p.h) : std::string(12, ' ');
    // Cluster numbers can carry a minus sign, which the list leaves out.
    write(u, "(' ',i3,3x,a8,3F10.4,a12,i12)", i, st.names[at(i)], p.x, height, std::abs(st.cl[at(i)]));
  }
  // The format has room for 14 counts; further clusters are not shown in this line.
  const int shown = std::min(st.ncluster, 14);
  write(u, "(/19x,'Total number of peaks in each cluster ',8x,14i4)",
        std::vector<int>(st.cluster_size.begin() + 1, st.cluster_size.begin() + 1 + shown));

  // Distances between the stored positions.
  write(u,
        "(//1x,119('+')//1x,18a4,19x,                                       'Table of interpeak distances'//' ',2x,"
        "'from',3x,                 'to dist')",
        title);
  // Positions are compared as stored, without symmetry. A close pair appears twice, once under
  // each of its entries.
  for (int i = 1; i <= n; ++i) {
    std::vector<std::pair<int, double>> kept;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      Vec3 d{};
      bool inside = true;
      for (std::size_t a = 0; a < 3 && inside; ++a) {
        d[a] = st.work[at(i)].x[a] - st.work[at(j)].x[a];
        // The box test rejects far pairs axis by axis before the costlier metric product.
        inside = std::fabs(d[a]) <= st.box[a];
      }
      if (!inside) continue;
      const double d2 = quad(d, d, st.g);
      if (d2 <= st.dtab2) kept.emplace_back(j, std::sqrt(d2));
    }
    // Ten to a line, the first line led by the entry.
    for (std::size_t b = 0; b < kept.size(); b += 10) {
      ff::ItemList items;
      if (b == 0) items.add(i);
      for (std::size_t k = b; k < std::min(kept.size(), b + 10); ++k) {
        items.add(kept[k].first);
        items.add(kept[k].second);
      }
      for (const std::string& line : ff::records(b == 0 ? "(' ',i5,10(i6,f5.2))" : "(' ',5x,10(i6,f5.2))", items))
        units().write_line(u, line);
    }
  }

  // Bond angles at every entry.
  write(u,
        "(///16x,                                                   'Table of bond angles (in degrees) among peaks "
        "in above table closer together than',f5.2,'a'/)",
        std::sqrt(st.bmax2));
  LineBuffer<AngleRecord> angles(u, "(6(i6,' -',i3,' -',i3,i4))", 6);
  const double dmin = 0.2, dmax = std::sqrt(st.bmax2);
  for (std::size_t b1 = 0; b1 < st.bonds.size(); ++b1) {
    const Bond& k1 = st.bonds[b1];
    // The inner loop stops at the first bond of another entry, so bonds of one entry must be
    // adjacent. Four bonds at an entry give six pairs, before the distance limits.
    for (std::size_t b2 = b1 + 1; b2 < st.bonds.size() && st.bonds[b2].i == k1.i; ++b2) {
      const Bond& k2 = st.bonds[b2];
      // Bond lengths are kept in thousandths of an angstrom: 1540 is 1.54 A.
      const double d1 = k1.d / 1000.0, d2 = k2.d / 1000.0;
      if (d1 < dmin || d1 > dmax || d2 < dmin || d2 > dmax) continue;
      const Vec3& x1 = st.work[at(k1.j)].x;
      const Vec3& x2 = st.work[at(k2.j)].x;
      const Vec3 d{x1[0] - x2[0], x1[1] - x2[1], x1[2] - x2[2]};
      const double d12 = quad(d, d, st.g);
      // d12 is a squared distance, so this drops pairs whose outer ends lie closer than about 0.45
      // A.
      if (d12 < 0.2) continue;
      // Law of cosines. Two bonds of 1.5 A with d12 = 6.0 give c = -1.5 / 4.5 = -0.333, an angle
      // of 109.47, printed as 109.
      const double c = (d1 * d1 + d2 * d2 - d12) / (2.0 * d1 * d2);
      // The floor keeps the root real when rounding takes c past 1 in size. It also means that a
      // straight angle comes out as 178.
      const double s = std::sqrt(std::max(1.0 - c * c, 0.001));
      angles.add({k1.j, k1.i, k2.j, int(rad_to_deg(std::atan2(s, c)) + 0.5)});
    }
  }
  angles.flush();

  // Contacts between asymmetric units.
  std::vector<bool> on_element(at(n) + 1, false);
  LineBuffer<ContactRecord> contacts(u, "(3(i9,i5,'(',i3,3f5.2,')',f6.2))", 3);
  bool header = false;
  // Every entry against itself as well, the last one included.
  for (int i = 1; i <= n; ++i) {
    // Starting j at i takes an unordered pair once; for j equal to i the identity image is passed
    // over, as it is the entry itself.
    for (int j = i; j <= n; ++j) {
      for (int k = 1; k <= st.neq; ++k) {
        if (k == 1 && j == i) continue;
        const SymImage im = jsymm(st, i, j, k);
        if (!im.inside || im.plain(k)) continue;
        const double d2 = quad(im.d, im.d, st.g);
        if (d2 > st.dtab2) continue;
        // An entry within about 0.45 A of its own image sits on or very near a symmetry element.
        if (j == i && d2 < 0.2) on_element[at(i)] = true;
        const int k0 = k - 1;
        // The image number runs through operators fastest, then centring vectors, then the
        // inversion. With 4 operators, 2 vectors and a centre, k = 14 gives k0 = 13: operator 2,
        // the second vector, inverted, printed as -2.
        const int s = k0 % st.nsym + 1, m = (k0 / st.nsym) % st.ncent;
        const bool inv = k0 / (st.nsym * st.ncent) == 1;
        Vec3 t{};
        // Cell shifts are held with 5 added: a shift of 6 and a centring part of 0.5 make 1.5.
        for (std::size_t a = 0; a < 3; ++a) t[a] = im.shifts[a] - 5 + st.cv[at(m)][a];
        // The heading waits for the first contact and is written before that contact enters the
        // buffer, so it stands above the rows and is absent when there are none.
        if (!header) {
          write(u,
                "(//33x,                                                            'Distances between atoms in "
                "different asymmetric units'//         3(5x,'from   to symm  x    y    z    dist'))");
          header = true;
        }
        contacts.add({i, j, inv ? -s : s, t, std::sqrt(d2)});
      }
    }
  }
  contacts.flush();
  for (int i = 1; i <= n; ++i) {
    if (on_element[at(i)]) write(u, "(/' Peak',i4,'  lies on a symmetry element'/)", i);
  }

  // Clusters closed onto themselves through symmetry.
  if (!st.cross.empty()) {
    // A sorted copy brings the links of one cluster together and leaves the state as it was.
    std::vector<CrossLink> links = st.cross;
    std::sort(links.begin(), links.end());
    for (std::size_t a = 0; a < links.size();) {
      const int c = links[a].c;
      write(u, "(/'  Cluster',i3,                                                  '  joins to itself through the "
               "peak pair(s)')",
            c);
      LineBuffer<PairRecord> pairs(u, "(' ',53x,6(i7,',',i3)/)", 6);
      // This loop advances a for the outer one as well; it takes at least one link, so the outer
      // loop ends.
      for (; a < links.size() && links[a].c == c; ++a) pairs.add({links[a].p, links[a].q});
      pairs.flush();
    }
  }
}

// Jacobi method for a symmetric matrix. On return the diagonal of a holds the eigenvalues and the
// columns of v the vectors, both unsorted; order lists their indices from largest to smallest, so
// callers have to index through it.
bool eigens(Mat3& a, Mat3& v, std::array<int, 3>& order) {
  v = Mat3{};
  for (std::size_t i = 0; i < 3; ++i) v[i][i] = 1.0;
  auto largest = [&] {
    std::size_t l = 0;
    for (std::size_t i = 1; i < 3; ++i) {
      if (a[i][i] > a[l][l]) l = i;
    }
    return l;
  };
  std::size_t big = largest();
  // Written as a negation so that a NaN is refused along with zero.
  if (!(a[big][big] > 0.0)) return false;
  constexpr std::array<std::array<std::size_t, 2>, 3> pairs{{{0, 1}, {0, 2}, {1, 2}}};
  for (int sweep = 0; sweep < 100; ++sweep) {
    int converged = 0;
    for (const auto& [i, j] : pairs) {
      // The sweeps end when all three off-diagonal elements were negligible on their turn, or
      // after 100.
      if (std::fabs(a[i][j]) < 1e-6 * a[big][big]) ++converged;
      const double delta = a[i][i] - a[j][j];
      // t is the tangent of half the rotation angle, and s and c follow from it with s * s + c * c
      // = 1. Limiting r to 1 in size avoids a division by zero for equal diagonal elements: r = 1
      // gives t = 0.25, s = 0.471 and c = 0.882. Such a step shrinks the element without clearing
      // it, hence the repeated sweeps.
      const double r = std::fabs(delta) > std::fabs(a[i][j]) ? a[i][j] / delta : (a[i][j] * delta >= 0.0 ? 1.0 : -1.0);
      const double t = r / (2.0 * r * r + 2.0);
      const double s = 2.0 * t / (t * t + 1.0);
      const double c = 1.0 - t * s;
      for (std::size_t k = 0; k < 3; ++k) {
        const double ri = a[i][k], rj = a[j][k];
        a[i][k] = c * ri + s * rj;
        a[j][k] = c * rj - s * ri;
      }
      // The columns use the rows already rotated above, so the two loops cannot be merged; v takes
      // the column part alone.
      for (std::size_t k = 0; k < 3; ++k) {
        const double ci = a[k][i], cj = a[k][j];
        a[k][i] = c * ci + s * cj;
        a[k][j] = c * cj - s * ci;
        const double vi = v[k][i], vj = v[k][j];
        v[k][i] = c * vi + s * vj;
        v[k][j] = c * vj - s * vi;
      }
    }
    big = largest();
    if (converged == 3) break;
  }
  std::array<int, 3> idx{0, 1, 2};
  std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return a[at(x)][at(x)] > a[at(y)][at(y)]; });
  order = idx;
  const double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                     v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                     v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
  // Keeps the columns of v, as stored, a right-handed set.
  if (det <= 0.0) {
    for (std::size_t k = 0; k < 3; ++k) v[k][2] = -v[k][2];
  }
  return true;
}

void pictur(SearchState& st) {
  const int c = st.current;
  const int n = st.cluster_size[at(c)];
  if (n < 8) return;
  const auto& cell = st.cell;
  const double deg = std::numbers::pi / 180.0;
  const double ca = std::cos(cell[3] * deg), cb = std::cos(cell[4] * deg), cg = std::cos(cell[5] * deg);
  const double sa = std::sin(cell[3] * deg), sg = std::sin(cell[5] * deg);
  // For a right-angled cell q is 0 and the coordinates below reduce to a x, b y and c z.
  const double q = (cb - ca * cg) / (sa * sg);

  std::vector<int> members;
  std::vector<Vec3> cart;
  for (int p = 1; p <= st.n_use; ++p) {
    if (st.cl[at(p)] != c) continue;
    const Vec3& x = st.work[at(p)].x;
    members.push_back(p);
    cart.push_back({x[0] * cell[0] * std::sqrt(1.0 - q * q) * sg, x[1] * cell[1] + x[0] * cell[0] * cg + x[2] * cell[2] * ca,
                    x[0] * cell[0] * q * sg + x[2] * cell[2] * sa});
  }
  const double nm = double(cart.size());
  Vec3 sum{};
  Mat3 m{};
  for (const Vec3& r : cart) {
    for (std::size_t i = 0; i < 3; ++i) {
      sum[i] += r[i];
      for (std::size_t j = 0; j < 3; ++j) m[i][j] += r[i] * r[j];
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Turns the sums of products into scatter about the mean: for 1, 2 and 3 along an axis, 14 -
    // 36 / 3 = 2.
    for (std::size_t j = 0; j < 3; ++j) m[i][j] -= sum[i] * sum[j] / nm;
  }
  Mat3 vec{};
  std::array<int, 3> order{};
  if (!eigens(m, vec, order)) {
    write(st.lunit, "(/' Cluster',i3,' is degenerate: its peaks coincide; no plot'/)", c);
    return;
  }
  std::vector<PeakRecord> table;
  Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (std::size_t e = 0; e < cart.size(); ++e) {
    PeakRecord r;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const std::size_t col = at(order[axis]);
      r.x[axis] = cart[e][0] * vec[0][col] + cart[e][1] * vec[1][col] + cart[e][2] * vec[2][col];
      lo[axis] = std::min(lo[axis], r.x[axis]);
      hi[axis] = std::max(hi[axis], r.x[axis]);
    }
    // The height field carries the entry number, which thus stays with its position through the
    // sort and is what gets plotted.
    r.h = members[e];
    table.push_back(r);
  }
  const double range1 = hi[0] - lo[0], range2 = hi[1] - lo[1];
  // Axis 1 across the page when the cluster fits in 115 columns at 10 per inch.
  std::size_t hor = 0, ver = 1;
  // Beyond about 14.6 A the longest axis runs down the page instead.
  if (range1 * 7.8740153 > 115.0) std::swap(hor, ver);
  const double widest = std::max(range1, range2);
  // Columns per angstrom, shared by both directions: 20 A gives 5.75, and below about 11.7 A the
  // upper limit holds.
  const double s = widest > 0.0 ? std::min(115.0 / widest, 9.84252) : 9.84252;
  // eigens() has overwritten m, so its diagonal now holds the eigenvalues.
  const double lmiddle = m[at(order[1])][at(order[1])], lsmall = m[at(order[2])][at(order[2])];

  const std::vector<std::string> title = title_words(st);
  const int u = st.lunit;
  for (int plot = 1; plot <= 2; ++plot) {
    // Lines can be added but not taken back, so the entries are ordered by the vertical coordinate
    // before each plot.
    sort(table, int(table.size()), int(ver) + 1);
    write(u, "(//1x,119('+')//5x,18a4,13x,'Set no.',i3,5x,' Cluster',i3)", title, 0, c);
    if (plot == 1) {
      write(u, "(/27x,'Plot of peaks on least squares plane',10x,                  'scale  =',f6.2,'  cms/a'/////)",
            s * 0.254);
    } else {
      write(u,
            "(/11x,                                                     'Plot of peaks on plane orthogonal to least "
            "and most squares planes',10x,'scale  =',f6.2,'  cms/a'/////)",
            s * 0.254);
    }
    int lines = 0;
    const double hrange = hi[hor] - lo[hor];
    for (const PeakRecord& r : table) {
      // Blank lines still to be written: a target of 3.4 with 2 lines done gives int(1.9) = 1.
      const int k = int(st.plot_factor * 0.1 * s * (hi[ver] - r.x[ver]) - lines + 0.5);
      for (int b = 0; b < k; ++b) write(u, "(1x)");
      if (k > 0) lines += k;
      // Centres the plot in 115 columns; a width of 95 leaves a margin of 10 on the left.
      const int col = int((r.x[hor] - lo[hor]) * s + (115.0 - hrange * s) / 2.0 + 1.5);
      std::string line(at(std::max(col, 0)) + 1, ' ');
      // A plus sign in the first column is the Fortran carriage control for overprinting, which
      // lets several entries share a line.
      line[0] = '+';
      line += ff::format("(i3)", int(std::lround(r.h)));
      units().write_line(u, line);
    }
    // The second plot is drawn when the smallest scatter is at least half the middle one: 6
    // against 10 qualifies, 4 does not. The third axis then replaces the second, whichever
    // direction that one had.
    if (plot == 2 || 2.0 * lsmall < lmiddle) break;
    if (ver == 1) {
      ver = 2;
    } else {
      hor = 2;
    }
  }
}

}  // namespace vq::maps::rsd
