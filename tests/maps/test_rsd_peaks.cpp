// The peak search of vqrsd: local maxima against scipy
// (tests/maps/make_rsd_peaks_reference.py), pseudo-atoms found again,
// symmetry merging, thresholds, the peak lists of two measured maps against
// a direct Fourier sum, and the interpretation of small peak lists of known
// geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../common/run_program.hpp"
#include "../common/scratch_dir.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "maps/rsd_clusters.hpp"
#include "maps/rsd_peaks.hpp"
#include "maps/rsd_search.hpp"
#include "maps/rsd_tables.hpp"
#include "rsd_test_util.hpp"

namespace rsd = vq::maps::rsd;
using rsd::Vec3;
using rsdtest::MapOp;

namespace {

constexpr int map_unit = 13;

class RsdPeaks : public vqtest::ScratchDir {
protected:
  // The state of the search on the map just written.
  rsd::SearchState state() {
    rsd::SearchState st;
    rsd::read_map_header(st, map_unit);
    rsd::derive(st);
    return st;
  }
};

// A map of Gaussian pseudo-atoms at every symmetry image (the inversion too
// in a centrosymmetric cell), on a grid of na x nb x nc, baseline -1.
std::vector<int> gaussian_map(const std::array<double, 6>& cell, const std::vector<MapOp>& ops, bool centric,
                              const std::vector<std::pair<Vec3, double>>& atoms, int na, int nb, int nc,
                              double sigma) {
  rsd::SearchState st;
  st.g = vq::Cell::from_constants(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]).g;
  std::vector<std::pair<Vec3, double>> images;
  for (const auto& [x, h] : atoms) {
    for (const MapOp& op : ops) {
      for (int inv = 0; inv <= (centric ? 1 : 0); ++inv) {
        Vec3 p{};
        for (std::size_t i = 0; i < 3; ++i) {
          double v = 0.0;
          for (std::size_t j = 0; j < 3; ++j) v += op.r[i][j] * x[j];
          p[i] = (inv != 0 ? -v : v) + op.t[i];
        }
        images.push_back({p, h});
      }
    }
  }
  std::vector<int> values(std::size_t(na) * std::size_t(nb) * std::size_t(nc));
  for (int y = 0; y < nb; ++y) {
    for (int z = 0; z < nc; ++z) {
      for (int x = 0; x < na; ++x) {
        double rho = -1.0;
        for (const auto& [p, h] : images) {
          Vec3 dd{double(x) / na - p[0], double(y) / nb - p[1], double(z) / nc - p[2]};
          for (double& c : dd) c -= std::nearbyint(c);
          rho += h * std::exp(-0.5 * rsd::quad(dd, dd, st.g) / (sigma * sigma));
        }
        values[(std::size_t(y) * std::size_t(nc) + std::size_t(z)) * std::size_t(na) + std::size_t(x)] =
            int(std::lround(rho));
      }
    }
  }
  return values;
}

// Fractional distance in A between a and the nearest image of b under the ops.
double sym_distance(const rsd::SearchState& st, const Vec3& a, const Vec3& b) {
  double best = 1e30;
  for (int k = 1; k <= st.neq; ++k) {
    const Vec3 im = rsd::oper(st, k, b);
    Vec3 d{a[0] - im[0], a[1] - im[1], a[2] - im[2]};
    for (double& c : d) c -= std::nearbyint(c);
    best = std::min(best, std::sqrt(rsd::quad(d, d, st.g)));
  }
  return best;
}

// The residual density Fobs exp(i phase) - Fmod1 of a Fourier file, summed
// directly at a point over every reflection that the operators make of its
// records, each distinct one once, with its Friedel mate: the records vqrsd
// maps (F(000), and the others with Fobs at least 3 sigma(Fobs), its
// default cut).  No FFT, no grid.
class DirectSum {
public:
  DirectSum(const std::string& fou, const std::vector<MapOp>& ops, double volume) : volume_(volume) {
    std::ifstream in(fou, std::ios::binary);
    std::map<std::array<int, 3>, std::complex<double>> terms;
    char rec[48];
    while (in.read(rec, sizeof rec)) {
      std::array<std::int32_t, 3> h{};
      std::array<float, 7> v{};
      std::memcpy(h.data(), rec + 4, 12);
      std::memcpy(v.data(), rec + 16, 28);
      const bool origin = h == std::array<std::int32_t, 3>{0, 0, 0};
      const double fobs = v[0] == 0.0f ? 0.001 : double(v[0]);
      if (!origin && fobs < 3.0 * v[1]) continue;
      const std::complex<double> f = std::polar(std::fabs(fobs), double(v[2])) - std::complex<double>(v[3], v[4]);
      for (const MapOp& op : ops) {
        // F(h R) = F(h) exp(-2 pi i h.t) for x' = R x + t.
        std::array<int, 3> k{};
        for (std::size_t j = 0; j < 3; ++j) k[j] = h[0] * op.r[0][j] + h[1] * op.r[1][j] + h[2] * op.r[2][j];
        const double ht = h[0] * op.t[0] + h[1] * op.t[1] + h[2] * op.t[2];
        terms.try_emplace(k, f * std::polar(1.0, -2.0 * std::numbers::pi * ht));
      }
    }
    for (const auto& [k, f] : terms) {
      terms_.push_back({k, f});
      if (!terms.contains({-k[0], -k[1], -k[2]})) terms_.push_back({{-k[0], -k[1], -k[2]}, std::conj(f)});
    }
  }
  double at(const Vec3& x) const {
    double s = 0.0;
    for (const auto& [k, f] : terms_) {
      s += (f * std::polar(1.0, -2.0 * std::numbers::pi * (k[0] * x[0] + k[1] * x[1] + k[2] * x[2]))).real();
    }
    return s / volume_;
  }

private:
  std::vector<std::pair<std::array<int, 3>, std::complex<double>>> terms_;
  double volume_;
};

// A line of vq_rsd.pks: "(a8,3f10.5,f10.2)".
struct ListedPeak {
  std::string label;
  Vec3 x{};
  double h = 0.0;
};

std::vector<ListedPeak> read_pks(const std::string& path) {
  std::vector<ListedPeak> v;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    ListedPeak p;
    std::istringstream(line) >> p.label >> p.x[0] >> p.x[1] >> p.x[2] >> p.h;
    v.push_back(p);
  }
  return v;
}

// The operators of the groups of the two measured maps, the inversion and
// the centring among them.
std::vector<MapOp> fm3m_ops() {
  std::vector<MapOp> ops;
  const std::array<Vec3, 4> centring{{{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}};
  std::array<int, 3> perm{0, 1, 2};
  do {
    for (int signs = 0; signs < 8; ++signs) {
      MapOp op{};
      for (std::size_t i = 0; i < 3; ++i) op.r[i][std::size_t(perm[i])] = (signs >> i & 1) != 0 ? -1 : 1;
      for (const Vec3& t : centring) {
        op.t = t;
        ops.push_back(op);
      }
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  return ops;
}

std::vector<MapOp> p21n_ops() {
  return {rsdtest::identity_op,
          {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0.5}},
          {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}},
          {{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0.5, 0.5}}};
}

// The distance in A from a to the nearest image of b.
double image_distance(const vq::Cell& cell, const std::vector<MapOp>& ops, const Vec3& a, const Vec3& b) {
  double best = 1e30;
  for (const MapOp& op : ops) {
    Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) {
      d[i] = a[i] - (op.r[i][0] * b[0] + op.r[i][1] * b[1] + op.r[i][2] * b[2] + op.t[i]);
      d[i] -= std::nearbyint(d[i]);
    }
    best = std::min(best, std::sqrt(rsd::quad(d, d, cell.g)));
  }
  return best;
}

}  // namespace

// The peak and hole lists of two measured residual maps, NaCl (Fm-3m, its
// extremes on the symmetry elements) and thpp (P2_1/n, 200 peaks and holes
// asked for, more than the map has): each point once, no two of a list
// within 0.85 A of each other or of an image, every height that of the map
// at its point by a direct Fourier sum (to the printed 0.01 and the change
// of the map between the grid point of the maximum and its fitted position,
// below 0.002 on these 0.05 A grids), and a short list said as such.
TEST_F(RsdPeaks, MeasuredMapsListEachPointOnceAtItsHeight) {
  struct Case {
    const char* name;
    const char* dir;
    const char* cid;
    const char* select;  // the second SELECT line of the VQRSD section
    std::vector<MapOp> ops;
    int peaks, holes;    // the numbers asked for
  };
  const Case cases[] = {
      {"NaCl", "nacl", "NACL", "SELECT   gridsize 0.05 scale 1. npeak 10  nhole 10  neutron  *gridf  *peakf",
       fm3m_ops(), 10, 10},
      {"thpp", "thpp", "THPP", "SELECT   gridsize 0.05 scale 1. npeak 200  nhole 200  neutron  gridf  *peakf",
       p21n_ops(), 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = std::string(VQ_FIXTURES_DIR) + "/maps/rsd/" + c.dir + "/";
    for (const char* f : {"vq.fou", "vq.res"})
      std::filesystem::copy_file(dir + f, f, std::filesystem::copy_options::overwrite_existing);
    const std::string mas = get(dir + "vq.mas");
    const std::size_t at = mas.find("SELECT   gridsize");
    ASSERT_NE(at, std::string::npos);
    put("vq.mas", mas.substr(0, at) + c.select + mas.substr(mas.find('\n', at)));
    const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqrsd", {c.cid});
    ASSERT_EQ(r.status, 0) << r.out;

    std::array<double, 6> k{};
    std::istringstream(mas.substr(mas.find("CELL") + 4)) >> k[0] >> k[1] >> k[2] >> k[3] >> k[4] >> k[5];
    const vq::Cell cell = vq::Cell::from_constants(k[0], k[1], k[2], k[3], k[4], k[5]);
    const DirectSum rho("vq.fou", c.ops, cell.volume);

    const std::vector<ListedPeak> listed = read_pks("vq_rsd.pks");
    for (const char* kind : {"PK", "HL"}) {
      std::vector<ListedPeak> list;
      for (const ListedPeak& p : listed) {
        if (p.label.starts_with(kind)) list.push_back(p);
      }
      const int asked = kind[0] == 'P' ? c.peaks : c.holes;
      ASSERT_FALSE(list.empty());
      ASSERT_LE(int(list.size()), asked);
      if (int(list.size()) < asked) {
        const std::string note = vq::ff::format("(' Only ',i0,1x,a,'s found in the map, ',i0,' were searched for')",
                                                int(list.size()), kind[0] == 'P' ? "peak" : "hole", asked);
        EXPECT_NE(r.out.find(note), std::string::npos) << note;
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_NEAR(list[i].h, rho.at(list[i].x), 0.007) << list[i].label;
        for (std::size_t j = i + 1; j < list.size(); ++j) {
          EXPECT_GT(image_distance(cell, c.ops, list[i].x, list[j].x), 0.85) << list[i].label << " " << list[j].label;
        }
      }
    }
  }
}

// Every local maximum of the synthetic map at or above 0, and only those, is
// found: the same set as scipy's maximum filter over 18 neighbours.
TEST_F(RsdPeaks, LocalMaximaAreThoseOfScipy) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/maps/rsd/peaks/";
  std::ifstream in(dir + "map.txt");
  int na = 0, nb = 0, nc = 0;
  std::array<double, 6> cell{0, 0, 0, 90, 90, 90};
  in >> na >> nb >> nc >> cell[0] >> cell[1] >> cell[2];
  std::vector<int> values(std::size_t(na * nb * nc));
  for (int& v : values) in >> v;
  ASSERT_TRUE(in);
  rsdtest::write_map_bin(map_unit, cell, {rsdtest::identity_op}, 0, 1, na, nb, nc, values);
  rsd::SearchState st = state();
  ASSERT_FALSE(st.half);

  std::set<std::tuple<int, int, int>> found, want;
  const int threshold = 0;
  rsd::scan_maxima(st, map_unit, 1, threshold, [&](const rsd::GridMaximum& g) {
    found.insert({g.x % na, g.m % nb, g.z % nc});
  });
  std::ifstream mx(dir + "maxima.txt");
  for (int a, b, c, v; mx >> a >> b >> c >> v;) want.insert({a, b, c});
  EXPECT_EQ(want.size(), 207u);
  EXPECT_EQ(found, want);

  // The six pseudo-atoms are the six highest peaks, each within one grid
  // step of its centre and nearer than the grid point it was found at.
  st.n_use = 6;
  int n = 6;
  const std::vector<rsd::PeakRecord> peaks = rsd::pksrch(st, map_unit, n);
  ASSERT_EQ(n, 6);
  std::ifstream at(dir + "atoms.txt");
  for (std::size_t k = 0; k < 6; ++k) {
    Vec3 x{};
    double h = 0;
    at >> x[0] >> x[1] >> x[2] >> h;
    Vec3 d{peaks[k].x[0] - x[0], peaks[k].x[1] - x[1], peaks[k].x[2] - x[2]};
    for (double& c : d) c -= std::nearbyint(c);
    EXPECT_LT(std::fabs(d[0]) * na, 1.0) << "atom " << k;
    EXPECT_LT(std::fabs(d[1]) * nb, 1.0) << "atom " << k;
    EXPECT_LT(std::fabs(d[2]) * nc, 1.0) << "atom " << k;
    EXPECT_LT(std::sqrt(rsd::quad(d, d, st.g)), 0.15) << "atom " << k;
  }
}

// Of two equal neighbouring points the first in the order section, column,
// row is the maximum.
TEST_F(RsdPeaks, TiesGoToTheFirstPointInScanOrder) {
  const int na = 6, nb = 6, nc = 6;
  struct Case {
    std::array<int, 3> first, second;  // x, y, z
  };
  const Case cases[] = {{{2, 3, 3}, {3, 3, 3}}, {{2, 2, 3}, {2, 3, 3}}, {{2, 3, 2}, {2, 3, 3}}, {{3, 2, 4}, {2, 3, 4}}};
  for (const Case& c : cases) {
    vq::units().close_all();
    std::vector<int> v(std::size_t(na * nb * nc), 0);
    for (const auto& p : {c.first, c.second}) v[std::size_t((p[1] * nc + p[2]) * na + p[0])] = 50;
    rsdtest::write_map_bin(map_unit, {6, 6, 6, 90, 90, 90}, {rsdtest::identity_op}, 0, 1, na, nb, nc, v);
    const rsd::SearchState st = state();
    std::vector<std::array<int, 3>> found;
    const int threshold = 0;
    rsd::scan_maxima(st, map_unit, 1, threshold, [&](const rsd::GridMaximum& g) {
      found.push_back({g.x % na, g.m % nb, g.z % nc});
    });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], c.first);
  }
}

// Too few maxima at 0: the scan is repeated at -1 and -2 e/A^3 (a
// difference map of 100 integer units per e/A^3: -100 and -200), then the
// shorter list stands.
TEST_F(RsdPeaks, ThresholdFallsTwiceThenTheListIsShort) {
  const int na = 8, nb = 8, nc = 8;
  std::vector<int> v(std::size_t(na * nb * nc), -300);
  v[std::size_t((1 * nc + 1) * na + 1)] = -50;
  v[std::size_t((4 * nc + 4) * na + 4)] = -150;
  v[std::size_t((6 * nc + 2) * na + 6)] = -250;
  rsdtest::write_map_bin(map_unit, {8, 8, 8, 90, 90, 90}, {rsdtest::identity_op}, 0, 1, na, nb, nc, v, 100.0 / 512.0);
  rsd::SearchState st = state();
  EXPECT_EQ(rsd::lowered_threshold(st, 1), -100);
  EXPECT_EQ(rsd::lowered_threshold(st, 2), -200);
  st.n_use = 5;
  int n = 5;
  const auto peaks = rsd::pksrch(st, map_unit, n);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].h, -50);
  EXPECT_EQ(peaks[1].h, -150);
  // Holes: the map negated.
  n = -5;
  const auto holes = rsd::pksrch(st, map_unit, n);
  EXPECT_EQ(n, 0);  // every point but three lies at +300: a plateau has no maximum
  EXPECT_TRUE(holes.empty());
}

// Maxima related by symmetry give one peak; with a centrosymmetric P2_1/c and
// with P2_12_12_1 half the map is scanned.
TEST_F(RsdPeaks, SymmetryEquivalentMaximaMerge) {
  struct Group {
    const char* name;
    std::array<double, 6> cell;
    std::vector<MapOp> ops;
    int centric;
  };
  const Group groups[] = {
      {"P2_1/c", {7.0, 8.0, 9.0, 90, 100, 90}, {rsdtest::identity_op, {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0.5}}}, 1},
      {"P2_12_12_1",
       {7.0, 8.0, 9.0, 90, 90, 90},
       {rsdtest::identity_op,
        {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0, 0.5}},
        {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0.5}},
        {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0}}},
       0},
  };
  const std::vector<std::pair<Vec3, double>> atoms = {{{0.12, 0.21, 0.33}, 600.0}, {{0.31, 0.07, 0.18}, 400.0}};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    vq::units().close_all();
    const int na = 35, nb = 40, nc = 45;
    rsdtest::write_map_bin(map_unit, g.cell, g.ops, g.centric, 1, na, nb, nc,
                           gaussian_map(g.cell, g.ops, g.centric != 0, atoms, na, nb, nc, 0.35));
    rsd::SearchState st = state();
    EXPECT_TRUE(st.half);
    st.n_use = 10;
    int n = 10;
    const auto peaks = rsd::pksrch(st, map_unit, n);
    std::vector<rsd::PeakRecord> high;
    for (const auto& p : peaks) {
      if (p.h > 100) high.push_back(p);
    }
    ASSERT_EQ(high.size(), 2u);
    EXPECT_LT(sym_distance(st, high[0].x, atoms[0].first), 0.05);
    EXPECT_LT(sym_distance(st, high[1].x, atoms[1].first), 0.05);
  }
  // Two maxima 0.5 A apart (P1): the higher stays, at its own position.
  vq::units().close_all();
  const std::array<double, 6> cell{6, 6, 6, 90, 90, 90};
  rsdtest::write_map_bin(map_unit, cell, {rsdtest::identity_op}, 0, 1, 60, 60, 60,
                         gaussian_map(cell, {rsdtest::identity_op}, false,
                                      {{{0.5, 0.5, 0.5}, 400.0}, {{0.5 + 0.5 / 6.0, 0.5, 0.5}, 500.0}}, 60, 60, 60, 0.12));
  rsd::SearchState st = state();
  st.n_use = 1;
  int n = 1;
  const auto peaks = rsd::pksrch(st, map_unit, n);
  ASSERT_GE(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].x[0] * 6.0, 3.5, 0.02);
  EXPECT_NEAR(peaks[0].h, 499.0, 2.0);
  EXPECT_TRUE(peaks.size() == 1 || peaks[1].h < 50);
}

TEST(RsdSearch, CountsOperatorTextAndHalfMap) {
  int use = 0, want = 0;
  rsd::peak_counts(-1, 30, use, want);
  EXPECT_EQ(use, 38);
  EXPECT_EQ(want, 45);
  rsd::peak_counts(500, 30, use, want);
  EXPECT_EQ(use, 200);
  EXPECT_EQ(want, 200);

  std::string text;
  rsd::crdout(text, {-1, 0, 0}, 0.5);
  EXPECT_EQ(text, " 1/2 - x");
  text.clear();
  rsd::crdout(text, {1, -1, 0}, 1.0 / 12.0);
  EXPECT_EQ(text, " 1/* + x - y");
  text.clear();
  rsd::crdout(text, {0, 0, -1}, -0.5);
  EXPECT_EQ(text, "-1/2 - z");

  struct Case {
    std::vector<std::pair<std::array<std::array<int, 3>, 3>, Vec3>> ops;
    int centric, latt;
    bool half;
  };
  const std::array<std::array<int, 3>, 3> two_y{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  const std::array<std::array<int, 3>, 3> two_z{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  const std::array<std::array<int, 3>, 3> two_x{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  const Case cases[] = {
      {{}, 0, 1, false},                         // P1
      {{}, 1, 1, true},                          // P-1
      {{}, 0, 4, true},                          // C1
      {{}, 0, 3, false},                         // B1
      {{{two_y, {0, 0.5, 0}}}, 0, 1, true},      // P2_1
      {{{two_y, {0, 0, 0}}}, 0, 1, false},       // P2
      {{{two_z, {0.5, 0, 0.5}}}, 0, 1, true},    // y -> -y
      {{{two_x, {0.5, 0.5, 0}}}, 0, 1, false},   // y -> 1/2 - y
  };
  for (const Case& c : cases) {
    rsd::SearchState st;
    st.centric = c.centric;
    st.latt = c.latt;
    st.r.assign(1, rsd::Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    st.t.assign(1, Vec3{});
    for (const auto& [r, t] : c.ops) {
      rsd::Mat3 m{};
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) m[i][j] = r[i][j];
      }
      st.r.push_back(m);
      st.t.push_back(t);
    }
    st.nsym = int(st.r.size());
    EXPECT_EQ(rsd::half_map(st), c.half) << c.centric << " " << c.latt << " " << c.ops.size();
  }
}

// The Shell sort's order of equal heights, worked by hand: gap 2 then gap 1
// on 1, 5a, 2, 5b, 5c gives 5c, 5a, 5b, 2, 1.
TEST(RsdSearch, SortOrderOfEqualHeights) {
  std::vector<rsd::PeakRecord> v;
  const double h[] = {1, 5, 2, 5, 5};
  for (int i = 0; i < 5; ++i) v.push_back({{double(i), 0, 0}, h[i]});
  rsd::sort(v, 5, 4);
  std::vector<int> order;
  for (const auto& r : v) order.push_back(int(r.x[0]));
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2, 0}));
  std::vector<rsd::PeakRecord> one{{{7, 0, 0}, 1.0}};
  rsd::sort(one, 1, 4);
  EXPECT_EQ(one[0].x[0], 7.0);
  EXPECT_EQ(rsd::lbl(7, 0), "PK(7)   ");
  EXPECT_EQ(rsd::lbl(123, 2), "HL(123) ");
}
