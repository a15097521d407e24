// Peak and hole search of the residual-density map.
#include "maps/rsd_peaks.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vq::maps::rsd {

namespace {

double nearest(double v) { return std::nearbyint(v); }

// The three b-sections around the one being scanned, read from map.bin in
// turn: each as rows z = 0 .. nc + 1 of columns x = 0 .. na + 1, the last two
// rows and columns repeating the first two.
class SectionStream {
public:
  // Leaves prev_, cur_ and next_ on sections nb - 1, 0 and 1. Records are read forwards only, so
  // the last section is reached by skipping nb - 1 of them, and the file is then rewound for
  // section 0.
  SectionStream(const SearchState& st, int unit, int sign) : st_(st), unit_(unit), sign_(sign) {
    const std::size_t n = std::size_t(st.na + 2) * std::size_t(st.nc + 2);
    prev_.resize(n);
    cur_.resize(n);
    next_.resize(n);
    // The section before section 0 is the last one.
    restart();
    for (int m = 0; m + 1 < st.nb; ++m) skip();
    read(prev_);
    // Needed because the file now stands behind the last section, and because skip does not count
    // in pos_, which would be wrong for the wrap test in read.
    restart();
    read(cur_);
    read(next_);
  }

  // Moves on by one section.
  void advance() {
    // The two swaps pass the buffers on without copying the sections; the oldest one ends up in
    // next_ and is overwritten by the read.
    std::swap(prev_, cur_);
    std::swap(cur_, next_);
    read(next_);
  }

  int prev(int x, int z) const { return prev_[at(x, z)]; }
  int cur(int x, int z) const { return cur_[at(x, z)]; }
  int next(int x, int z) const { return next_[at(x, z)]; }

private:
  // Columns run fastest, as in the records. Nothing checks the range: x must be 0 .. na + 1 and z
  // 0 .. nc + 1.
  std::size_t at(int x, int z) const { return std::size_t(z) * std::size_t(st_.na + 2) + std::size_t(x); }

  // The two skipped records are the header and the grid counts, so the next record is section 0.
  void restart() {
    units().rewind(unit_);
    skip();
    skip();
    pos_ = 0;
  }
  void skip() {
    if (!read_record(unit_)) throw Error("map.bin ends before its sections");
  }
  void read(std::vector<int>& s) {
    // The section after the last is section 0 again. Without the rewind the next record would be
    // the minimum and maximum of the map.
    if (pos_ == st_.nb) restart();
    auto rec = read_record(unit_);
    const std::size_t row = std::size_t(st_.na + 2);
    // The exact size is checked before any value is taken, so the loops below cannot run past the
    // end of the record.
    if (!rec || rec->size() != 4 * row * std::size_t(st_.nc))
      throw Error("map.bin: section " + std::to_string(pos_) + " is missing or damaged");
    for (std::size_t z = 0; z < std::size_t(st_.nc); ++z) {
      for (std::size_t x = 0; x < row; ++x) {
        const int v = rec->get<std::int32_t>();
        // Minus the map turns holes into maxima, so one scan serves both searches.
        s[z * row + x] = sign_ > 0 ? v : -v;
      }
    }
    // The record already repeats two columns but holds only nc rows; rows nc and nc + 1 are added
    // here so that z + 1 needs no wrapping. With nc = 1 both are copies of row 0.
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t z = std::size_t(st_.nc) + k;
      const std::size_t from = st_.nc > 1 ? k : 0;
      std::copy_n(s.begin() + std::ptrdiff_t(from * row), row, s.begin() + std::ptrdiff_t(z * row));
    }
    ++pos_;
  }

  // Held by reference: the state must outlive the stream, and its grid counts must not change
  // meanwhile.
  const SearchState& st_;
  int unit_, sign_;
  // Index of the section the next read returns; nb means that it has to rewind first.
  int pos_ = 0;
  std::vector<int> prev_, cur_, next_;
};

// x lies within the merge distance of one of the images of a point.
bool near_image(const SearchState& st, const Vec3& x, const std::vector<Vec3>& images) {
  for (const Vec3& image : images) {
    Vec3 d{};
    bool inside = true;
    // The box test spares most points the metric product. It presumes that st.box has been set to
    // enclose the merge distance; a smaller box would hide close images. d is complete only when
    // all three axes pass.
    for (std::size_t a = 0; a < 3 && inside; ++a) {
      d[a] = x[a] - image[a];
      d[a] -= nearest(d[a]);
      inside = std::fabs(d[a]) <= st.box[a];
    }
    if (inside && quad(d, d, st.g) <= st.merge2) return true;
  }
  return false;
}

}  // namespace

void SearchState::size_entries(int n) {
  // One more than n because entries count from 1. Everything is cleared, so results of an earlier
  // clustering do not survive the call.
  const std::size_t m = std::size_t(n) + 1;
  cl.assign(m, 0);
  contact.assign(m, 0);
  earlier.assign(m, 0);
  frag.assign(m, 0);
  start_flag.assign(m, 0);
  deg.assign(m, 0);
}

double quad(const Vec3& x, const Vec3& y, const Mat3& g) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Both off-diagonal halves of g are used, so it must be the full matrix and not just one
    // triangle.
    for (std::size_t j = 0; j < 3; ++j) s += y[i] * g[i][j] * x[j];
  }
  return s;
}

Vec3 oper(const SearchState& st, int k, const Vec3& x) {
  // With nsym = 4 and ncent = 2, k = 7 gives k0 = 6: operator 2, centring vector 1, no inversion
  // (counted from 0). k = 15 gives k0 = 14, the same operator and vector with inversion.
  const int k0 = k - 1;
  const int s = k0 % st.nsym;
  const int m = (k0 / st.nsym) % st.ncent;
  const bool inv = k0 / (st.nsym * st.ncent) == 1;
  const Mat3& r = st.r[std::size_t(s)];
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double rot = r[i][0] * x[0] + r[i][1] * x[1] + r[i][2] * x[2];
    out[i] = (inv ? -rot : rot) + st.t[std::size_t(s)][i] + st.cv[std::size_t(m)][i];
  }
  return out;
}

SymImage jsymm(const SearchState& st, int i, int j, int k) {
  SymImage s;
  s.image = oper(st, k, st.work[std::size_t(j)].x);
  const Vec3& xi = st.work[std::size_t(i)].x;
  for (std::size_t a = 0; a < 3; ++a) {
    // Example: x_i = 0.95 and an image at 0.05 give n = 1, so the image moves to 1.05, d becomes
    // -0.10 and the shift is 6.
    const double n = nearest(xi[a] - s.image[a]);
    s.image[a] += n;
    s.d[a] = xi[a] - s.image[a];
    s.shifts[a] = 5 + int(n);
    // On this early return the later axes of image, d and shifts are not worked out, so callers
    // may use them only when inside is set.
    if (std::fabs(s.d[a]) > st.box[a]) return s;
  }
  s.inside = true;
  return s;
}

void sort(std::vector<PeakRecord>& v, int n, int key) {
  if (n < 2) return;
  auto value = [key](const PeakRecord& r) { return key == 4 ? r.h : r.x[std::size_t(key - 1)]; };
  int p = 2;
  while (2 * p < n) p *= 2;
  // The start value is at least 2, so the halving always ends with a pass at gap 1. For n = 10, p
  // is 8 and the gaps are 5, 2 and 1.
  int gap = std::min(n, 3 * p / 2 - 1);
  do {
    gap /= 2;
    for (int i = 0; i + gap < n; ++i) {
      if (!(value(v[std::size_t(i)]) < value(v[std::size_t(i + gap)]))) continue;
      const PeakRecord lifted = v[std::size_t(i + gap)];
      int pos = i + gap;
      // The strict comparison stops at equal values, but passes with a gap above 1 can still carry
      // a record past an equal one, so another sort routine could number ties differently.
      while (pos - gap >= 0 && value(v[std::size_t(pos - gap)]) < value(lifted)) {
        v[std::size_t(pos)] = v[std::size_t(pos - gap)];
        pos -= gap;
      }
      v[std::size_t(pos)] = lifted;
    }
  } while (gap > 1);
}

std::string lbl(int k, int kind) {
  return padded((kind == 2 ? "HL(" : "PK(") + std::to_string(k) + ")", 8);
}

void scan_maxima(const SearchState& st, int unit, int sign, const int& threshold,
                 const std::function<void(const GridMaximum&)>& found) {
  SectionStream s(st, unit, sign);
  // For half the axis, nb = 10 gives sections 0 .. 5 and nb = 9 also 0 .. 5, both ends included.
  // For the full axis section nb is section 0 once more, so its maxima are reported twice, at y
  // near 0 and near 1; the caller has to merge them, as pksrch does.
  const int last = st.half ? st.nb - st.nb / 2 : st.nb;
  for (int m = 0; m <= last; ++m) {
    for (int x = 1; x <= st.na; ++x) {
      for (int z = 1; z <= st.nc; ++z) {
        const int h0 = s.cur(x, z);
        // threshold is a reference that found may raise during the scan, so it must be read afresh
        // here and not copied before the loops.
        if (h0 < threshold) continue;
        // Neighbours before the point (section, then column, then row) must
        // be lower, those after it not higher.
        if (!(h0 > s.prev(x, z) && h0 > s.prev(x - 1, z) && h0 > s.prev(x + 1, z) && h0 > s.prev(x, z - 1) &&
              h0 > s.prev(x, z + 1) && h0 > s.cur(x - 1, z) && h0 > s.cur(x - 1, z - 1) &&
              h0 > s.cur(x - 1, z + 1) && h0 > s.cur(x, z - 1)))
          continue;
        // The two tests settle ties: of two equal neighbours, the later one fails the strict test
        // and the earlier one can pass, so a flat top of two points is neither lost nor counted
        // twice. The eight corner neighbours are not looked at.
        if (!(h0 >= s.next(x, z) && h0 >= s.next(x - 1, z) && h0 >= s.next(x + 1, z) && h0 >= s.next(x, z - 1) &&
              h0 >= s.next(x, z + 1) && h0 >= s.cur(x + 1, z) && h0 >= s.cur(x + 1, z - 1) &&
              h0 >= s.cur(x + 1, z + 1) && h0 >= s.cur(x, z + 1)))
          continue;
        // Quadratic fit over the 18 neighbours, in doubles: the integer
        // heights may span most of an int.
        auto p = [&](int i, int k) { return double(s.prev(i, k)); };
        auto c0 = [&](int i, int k) { return double(s.cur(i, k)); };
        auto n = [&](int i, int k) { return double(s.next(i, k)); };
        // Five neighbours lie on each side of the point along an axis, so the least-squares slope
        // per grid step is (plus - minus) / 10.
        const double plus_a = c0(x + 1, z) + c0(x + 1, z - 1) + c0(x + 1, z + 1) + p(x + 1, z) + n(x + 1, z);
        const double minus_a = c0(x - 1, z) + c0(x - 1, z - 1) + c0(x - 1, z + 1) + p(x - 1, z) + n(x - 1, z);
        const double plus_b = n(x, z) + n(x - 1, z) + n(x + 1, z) + n(x, z - 1) + n(x, z + 1);
        const double minus_b = p(x, z) + p(x - 1, z) + p(x + 1, z) + p(x, z - 1) + p(x, z + 1);
        const double plus_c = c0(x, z + 1) + c0(x - 1, z + 1) + c0(x + 1, z + 1) + p(x, z + 1) + n(x, z + 1);
        const double minus_c = c0(x, z - 1) + c0(x - 1, z - 1) + c0(x + 1, z - 1) + p(x, z - 1) + n(x, z - 1);
        const double faces = c0(x + 1, z) + c0(x - 1, z) + c0(x, z + 1) + c0(x, z - 1) + p(x, z) + n(x, z);
        const double edges = c0(x + 1, z + 1) + c0(x + 1, z - 1) + c0(x - 1, z + 1) + c0(x - 1, z - 1) +
                             p(x + 1, z) + p(x - 1, z) + n(x + 1, z) + n(x - 1, z) + p(x, z + 1) + p(x, z - 1) +
                             n(x, z + 1) + n(x, z - 1);
        // Curvature of the least-squares fit with the same curvature along all axes, positive at a
        // peak. With h0 = 100, all faces 90 and all edges 80 it is (3000 + 5940 - 7680) / 63 = 20;
        // a slope of 5 then moves the maximum by 5 / 20 = 0.25 grid steps.
        double c = (30.0 * h0 + 11.0 * faces - 8.0 * edges) / 63.0;
        // Avoids dividing by zero. The heights are integers, so any slope other than zero then
        // gives a huge shift, which the next test discards.
        if (std::fabs(c) <= 0.0) c = 1e-6;
        Vec3 delta{(plus_a - minus_a) / 10.0 / c, (plus_b - minus_b) / 10.0 / c, (plus_c - minus_c) / 10.0 / c};
        // A shift of more than one grid step lies outside the fitted points, so the position falls
        // back to the grid point on all three axes.
        if (std::fabs(delta[0]) > 1.0 || std::fabs(delta[1]) > 1.0 || std::fabs(delta[2]) > 1.0) delta = {};
        // Only the position is refined; the height remains that of the grid point. Coordinates are
        // not reduced to the cell and may slightly exceed 1.
        GridMaximum g{x, m, z, {{(x + delta[0]) / st.na, (m + delta[1]) / st.nb, (z + delta[2]) / st.nc}, double(h0)}};
        found(g);
      }
    }
    if (m < last) s.advance();
  }
}

int lowered_threshold(const SearchState& st, int attempt) {
  // 100 units of the listing's map scale (10 or 100 per e/A^3).
  const double step = st.kind == 1 ? 1.0 : 10.0;
  // factor is e/A^3 per integer unit, so dividing by it gives map units: with factor 0.001 and
  // kind 1, attempts 1 and 2 give -1000 and -2000. Without a positive factor the threshold drops
  // to the lowest map value.
  const double t = st.factor > 0.0 ? -attempt * step / st.factor : -double(INT_MAX);
  return attempt == 0 ? 0 : int(std::lround(std::max(t, -double(INT_MAX))));
}

std::vector<PeakRecord> pksrch(const SearchState& st, int unit, int& n_search) {
  const int sign = n_search > 0 ? 1 : -1;
  const int want = std::abs(n_search);
  // Peaks keep twice the peaks to use; holes at least as many as wanted.
  const int capacity = sign > 0 ? std::min(search_capacity, 2 * st.n_use)
                                : std::min(search_capacity, std::max(2 * st.n_use, want));
  std::vector<PeakRecord> list;
  std::vector<Vec3> images;
  std::vector<std::size_t> lower;
  int threshold = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    threshold = lowered_threshold(st, attempt);
    // A lower threshold finds the earlier maxima again, so each attempt starts from an empty list.
    list.clear();
    scan_maxima(st, unit, sign, threshold, [&](const GridMaximum& gm) {
      const PeakRecord& p = gm.peak;
      // Of two maxima within the merge distance of each other or of an
      // image only the higher stays: p is dropped when one as high is
      // known, else it takes the place of every lower one near it.  So the
      // list never holds one point twice, nor a point and its image.
      images.clear();
      for (int q = 1; q <= st.neq && !list.empty(); ++q) images.push_back(oper(st, q, p.x));
      lower.clear();
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (!near_image(st, list[k].x, images)) continue;
        // The list is changed only after this loop, because a later entry may still be as high as
        // p and cause it to be dropped.
        if (p.h <= list[k].h) return;
        lower.push_back(k);
      }
      if (!lower.empty()) {
        list[lower.front()] = p;
        // Erasing from the back keeps the smaller indices valid. With lower = {2, 5, 7}, entry 2
        // becomes p and entries 7 and 5 go, in that order.
        for (auto k = lower.rbegin(); k + 1 != lower.rend(); ++k) list.erase(list.begin() + std::ptrdiff_t(*k));
        return;
      }
      list.push_back(p);
      if (int(list.size()) == capacity) {
        sort(list, int(list.size()), 4);
        list.resize(std::size_t(want));
        // From here on maxima below the last one kept are passed over in the scan. A last height
        // of 412 gives threshold 412, and equal heights are still reported.
        threshold = int(list.back().h + 0.5);
      }
    });
    sort(list, int(list.size()), 4);
    if (int(list.size()) >= want) break;
  }
  // The list can also be longer than asked, so callers must cut it to the count themselves, as
  // getha does for the holes.
  if (int(list.size()) < want) n_search = sign * int(list.size());
  return list;
}

void short_list_note(int unit, std::string_view what, int found, int asked) {
  if (found >= asked) return;
  const std::string text = ff::format("(' Only ',i0,1x,a,a,' found in the map, ',i0,' were searched for')", found,
                                      what, found == 1 ? "" : "s", asked);
  write_line(unit, text);
  vqtextio(text);
}

void getha(SearchState& st, const RsdRun& run, int unit) {
  const int u = st.lunit;
  write(u, "(/35x,'Peak list'/)");
  // On entry found holds only the peaks. The holes are appended behind them, so np marks the
  // boundary for the rest of the method.
  const int np = int(st.found.size());
  int nh = 0;
  st.holes_asked = std::max(st.n_holes, 0);
  if (st.n_holes > 0) {
    int ns = -st.n_holes;
    const std::vector<PeakRecord> holes = pksrch(st, unit, ns);
    nh = std::min(std::abs(ns), int(holes.size()));
    for (int k = 0; k < nh; ++k) {
      // The search returns hole heights positive and in integer units; 500 with factor 0.001 is
      // stored as -0.5 e/A^3.
      st.found.push_back({holes[std::size_t(k)].x, -st.factor * holes[std::size_t(k)].h});
      st.found_names.push_back(lbl(k + 1, 2));
    }
    st.n_holes = nh;
  }
  short_list_note(u, "peak", np, st.peaks_asked);
  short_list_note(u, "hole", nh, st.holes_asked);

  // The atoms of the parameter file, with the radius within which a peak is
  // taken as the atom.
  const auto& atoms = run.model.atoms;
  st.natoms = int(atoms.size());
  std::vector<double> r2;
  if (!atoms.empty()) {
    write(u, "(' ',78('-')/'  no  atom',9x,'covalent radius',10x,'x',9x,         'y',9x,'z',/' ',78('-'))");
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      // The type number counts from 1. A covalent radius below 0.5 A is raised to 0.5.
      const double radius = std::max(0.5, run.model.types[std::size_t(atoms[i].type - 1)].radius);
      write(u, "(i4,2x,a8,11x,f4.2,12x,3(f8.5,2x))", int(i) + 1, padded(atoms[i].label, 8), radius, atoms[i].x);
      r2.push_back(radius * radius);
    }
  }

  write(u, "(' ',78('-')/'  no  peak',34x,'x',9x,'y',9x,'z',8x,                'height'/' ',78('-'))");
  int running = st.natoms;
  for (std::size_t e = 0; e < st.found.size(); ++e) {
    PeakRecord& p = st.found[e];
    const std::string& name = st.found_names[e];
    bool hit = false;
    // The first atom within its radius ends the search, in the order of operators and then atoms;
    // it need not be the nearest one.
    for (int q = 1; q <= st.neq && !hit && !atoms.empty(); ++q) {
      const Vec3 image = oper(st, q, p.x);
      for (std::size_t a = 0; a < atoms.size() && !hit; ++a) {
        Vec3 d{};
        for (std::size_t k = 0; k < 3; ++k) {
          d[k] = image[k] - atoms[a].x[k];
          d[k] -= nearest(d[k]);
        }
        const double dd = quad(d, d, st.g);
        if (dd > r2[a]) continue;
        hit = true;
        // The image of the peak moved by whole cells next to the atom, so that the printed
        // coordinates can be compared directly.
        const Vec3 at{atoms[a].x[0] + d[0], atoms[a].x[1] + d[1], atoms[a].x[2] + d[2]};
        write(u, "(' ',5x,a8,' is ',f5.2,' A from ',a8,2x,3(f7.4,3x),f8.2)", name, std::sqrt(dd),
              padded(atoms[a].label, 8), at, p.h);
        if (st.punit > 0) write(st.punit, "(a8,3f10.5,f10.2)", name, at, p.h);
        // Overwrites the height in st.found, so it must follow the printing. The marker keeps the
        // peak out of the working list below.
        p.h = coincident_marker;
      }
    }
    if (hit) continue;
    // Numbers continue after the atoms: with 12 atoms the first peak not taken as an atom is 13.
    write(u, "(i4,2x,a8,25('.'),2x,3(f7.4,3x),f8.2)", ++running, name, p.x, p.h);
    if (st.punit > 0) write(st.punit, "(a8,3f10.5,f10.2)", name, p.x, p.h);
  }
  write(u, "(' ',78('-'))");

  // The working list: the atoms, then the peaks (and holes) not taken as atoms.
  const int ncand = st.include_holes ? np + nh : np;
  if (st.include_holes) st.n_search = st.n_use = ncand;
  // Entry 0 is a dummy, so a size above max_working means that max_working real entries are held.
  st.work.assign(1, PeakRecord{});
  st.names.assign(1, std::string());
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    if (int(st.work.size()) > max_working) {
      write(u, "(' Peak list truncated at ',i6,' increase kuser1 ')", int(st.work.size()));
      break;
    }
    st.work.push_back({atoms[a].x, r2[a]});
    st.names.push_back(padded(atoms[a].label, 8));
  }
  int marked_search = 0, marked_use = 0;
  bool full = int(st.work.size()) > max_working;
  for (int c = 0; c < ncand; ++c) {
    const PeakRecord& p = st.found[std::size_t(c)];
    if (p.h == coincident_marker) {
      if (c < st.n_search) ++marked_search;
      if (c < st.n_use) ++marked_use;
      continue;
    }
    // Comes after the counting, so coincident peaks are still counted once the list is full.
    if (full) continue;
    if (int(st.work.size()) > max_working) {
      write(u, "(' Peak list truncated at ',i6,' increase kuser1 ')", int(st.work.size()));
      full = true;
      continue;
    }
    st.work.push_back(p);
    st.names.push_back(st.found_names[std::size_t(c)]);
  }
  const int listed = int(st.work.size()) - 1;
  // From here on the counts refer to working-list entries, atoms included. With 12 atoms, 30 peaks
  // to search and 4 of them coincident, n_search becomes 12 + 26 = 38, if that many entries are
  // listed.
  st.n_search = std::min({max_working, st.natoms + std::max(0, st.n_search - marked_search), listed});
  st.n_use = std::min({max_working, st.natoms + std::max(0, st.n_use - marked_use), listed});
  // Replaces the squared radius stored with each atom above; the limit covers a list cut short
  // within the atoms.
  for (int i = 1; i <= std::min(st.natoms, listed); ++i) st.work[std::size_t(i)].h = atom_marker;
}

}  // namespace vq::maps::rsd
