// The maps of vqrsd and vqmaps where records of the Fourier file meet at one
// index (the two mates of a Friedel pair of a crystal with anomalous
// scatterers) or where the space group forbids some of them (measured
// systematic absences of a crystal with an atom on a special position):
// both programs against a direct Fourier sum of this test over every
// allowed record, their extremes and rms, and the maps' symmetry under
// every operator of the space group.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "rsd_test_util.hpp"

namespace {

using Hkl = std::array<int, 3>;
using Vec = std::array<double, 3>;
using cplx = std::complex<double>;
constexpr double two_pi = 2.0 * std::numbers::pi;

// x' = r x + t.
struct Op {
  std::array<std::array<int, 3>, 3> r;
  Vec t;
};

// An atom of the model: f(s) = z exp(-b s^2) + anomalous (f' + i f'').
struct Atom {
  Vec x;
  double z, b;
  cplx anomalous;
};

// An orthorhombic crystal: its cards, the full group (inversion copies
// included) and the model.
struct Crystal {
  Vec cell;
  std::string cards;
  std::vector<Op> group;
  std::vector<Atom> atoms;
  double volume() const { return cell[0] * cell[1] * cell[2]; }
  double stol(const Hkl& h) const {
    double s = 0;
    for (std::size_t i = 0; i < 3; ++i) s += (h[i] / cell[i]) * (h[i] / cell[i]);
    return 0.5 * std::sqrt(s);
  }
};

Hkl image(const Hkl& h, const Op& op) {  // h R
  Hkl g{};
  for (std::size_t k = 0; k < 3; ++k) g[k] = h[0] * op.r[0][k] + h[1] * op.r[1][k] + h[2] * op.r[2][k];
  return g;
}
double dot(const Hkl& h, const Vec& t) { return h[0] * t[0] + h[1] * t[1] + h[2] * t[2]; }
Hkl minus(const Hkl& h) { return {-h[0], -h[1], -h[2]}; }

// The structure factor of the model over every position of the group, with
// or without the anomalous terms.
cplx structure_factor(const Crystal& c, const Hkl& h, bool anomalous) {
  const double s = c.stol(h);
  cplx f = 0;
  for (const Atom& a : c.atoms) {
    const cplx fa = a.z * std::exp(-a.b * s * s) + (anomalous ? a.anomalous : cplx(0));
    for (const Op& op : c.group) {
      Vec x{};
      for (std::size_t i = 0; i < 3; ++i) x[i] = op.r[i][0] * a.x[0] + op.r[i][1] * a.x[1] + op.r[i][2] * a.x[2] + op.t[i];
      f += fa * std::polar(1.0, two_pi * (h[0] * x[0] + h[1] * x[1] + h[2] * x[2]));
    }
  }
  return f;
}

// The independent reflections of the box |h| <= n: the largest index of
// each set that the rotations of ops map onto one another.
std::vector<Hkl> unique(const std::vector<Op>& ops, const Hkl& n) {
  std::vector<Hkl> out;
  for (int h = -n[0]; h <= n[0]; ++h)
    for (int k = -n[1]; k <= n[1]; ++k)
      for (int l = -n[2]; l <= n[2]; ++l) {
        const Hkl x{h, k, l};
        bool first = x != Hkl{0, 0, 0};
        for (const Op& op : ops) first = first && !(image(x, op) > x);
        if (first) out.push_back(x);
      }
  return out;
}

// A reflection the group forbids: h R = h with h.t no whole number.
bool forbidden(const Crystal& c, const Hkl& h) {
  for (const Op& op : c.group) {
    const double p = dot(h, op.t);
    if (image(h, op) == h && std::fabs(p - std::round(p)) > 1e-9) return true;
  }
  return false;
}

// The difference coefficient Fobs exp(i phase) - Fmod1 of a record.
cplx difference(const rsdtest::Fou& r) {
  return std::polar(double(std::fabs(r.v[0])), double(r.v[2])) - cplx(r.v[3], r.v[4]);
}

// The map of every record, each entering once: each record's coefficient
// and those of its equivalents under the operators (F(h R) = F(h) exp(-2 pi
// i h.t)), the mean where records meet at one index, the conjugate of an
// index's mate where the index has none; rho(x) = 1/V sum Re F(g) exp(-2 pi
// i g.x), F(000) included.  Values at the nodes i/n of the grid n, x
// fastest, then y, then z.
std::vector<double> direct_map(const Crystal& c, const std::vector<rsdtest::Fou>& recs, const std::array<int, 3>& n) {
  std::map<Hkl, std::pair<cplx, int>> sum;
  for (const rsdtest::Fou& r : recs) {
    const Hkl h{r.h, r.k, r.l};
    std::map<Hkl, cplx> images;
    for (const Op& op : c.group) images.emplace(image(h, op), difference(r) * std::polar(1.0, -two_pi * dot(h, op.t)));
    for (const auto& [g, f] : images) {
      sum[g].first += f;
      ++sum[g].second;
    }
  }
  std::map<Hkl, cplx> coef;
  for (const auto& [g, s] : sum) coef[g] = s.first / double(s.second);
  for (const auto& [g, s] : sum)
    if (!sum.count(minus(g))) coef[minus(g)] = std::conj(coef[g]);
  std::vector<double> rho(std::size_t(n[0] * n[1] * n[2]));
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        const Vec p{double(x) / n[0], double(y) / n[1], double(z) / n[2]};
        double v = 0;
        for (const auto& [g, f] : coef) v += (f * std::polar(1.0, -two_pi * dot(g, p))).real();
        rho[std::size_t((z * n[1] + y) * n[0] + x)] = v / c.volume();
      }
  return rho;
}

// Fourier records of the model: FOBS |F| (with the anomalous terms, times
// 1 + noise(h)), PHASE and AMOD1, BMOD1 of the model without them.
std::vector<rsdtest::Fou> records(const Crystal& c, const std::vector<Hkl>& hkl, double (*noise)(const Hkl&)) {
  std::vector<rsdtest::Fou> recs;
  double f000 = 0;
  for (const Atom& a : c.atoms) f000 += (a.z + a.anomalous.real()) * double(c.group.size());
  for (const Hkl& h : hkl) {
    const cplx fo = structure_factor(c, h, true), fm = structure_factor(c, h, false);
    recs.push_back({h[0], h[1], h[2],
                    {float(std::abs(fo) * (1.0 + noise(h))), 0.5f, float(std::arg(fm)), float(fm.real()),
                     float(fm.imag()), 0.0f, 0.0f}});
  }
  recs.push_back({0, 0, 0, {float(f000), 0.0f, 0.0f, float(f000), 0.0f, 0.0f, 0.0f}});
  return recs;
}

class MapSymmetry : public vqtest::ScratchDir {
protected:
  // vq.mas with the crystal's cards, a difference map of every record on a
  // 0.3 A grid (the grid n for the cells below) and the same nodes as a
  // vqmaps box; vqrsd and vqmaps run, their grids read.
  void run_maps(const Crystal& c, const std::vector<rsdtest::Fou>& recs, const std::array<int, 3>& n) {
    rsdtest::write_fou("vq.fou", recs);
    // A parameter file, which vqmaps asks for (its atoms only mark the grids).
    put("vq.inp", get(std::string(VQ_FIXTURES_DIR) + "/parfile/v2.inp"));
    std::ostringstream mas;
    mas.precision(12);
    mas << "TITLE symmetry\nCELL " << c.cell[0] << " " << c.cell[1] << " " << c.cell[2] << " 90 90 90\nWAVE 0.71073\n"
        << c.cards << "   MODULE *VQRSD\nSELECT *fobs *fmod1 fmod2 snlmin 0. snlmax 2. *sig 0. phase 0.\n"
        << "SELECT gridsize 0.3 scale 1. npeak 0 nhole 0 *gridf\n   END VQRSD\n"
        << "   MODULE *VQMAPS\nSELECT *fobs *fmod1\nGRID *cryst\nLIMITS";
    for (std::size_t i = 0; i < 3; ++i) {
      const char axis = char('x' + i);
      mas << " " << axis << "min 0 " << axis << "max " << double(n[i] - 1) / n[i] << " n" << axis << " " << n[i];
    }
    mas << "\n   END VQMAPS\n";
    put("vq.mas", mas.str());
    const auto rr = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqrsd", {"SYM"});
    ASSERT_EQ(rr.status, 0) << rr.out;
    const auto rm = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqmaps", {"SYM"});
    ASSERT_EQ(rm.status, 0) << rm.out;
    // vq_rsd.grd: sections along b, x outer, z inner; vq_maps.grd: sections
    // along c, y, x fastest.  Both into x fastest, then y, then z.
    const std::vector<double> fft = values("vq_rsd.grd"), sum = values("vq_maps.grd");
    const std::size_t size = std::size_t(n[0] * n[1] * n[2]);
    ASSERT_EQ(fft.size(), size);
    ASSERT_EQ(sum.size(), size);
    rsd.assign(size, 0.0);
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x)
        for (int z = 0; z < n[2]; ++z)
          rsd[std::size_t((z * n[1] + y) * n[0] + x)] = fft[std::size_t((y * n[0] + x) * n[2] + z)];
    maps = sum;
    rsd_listing = get("vq_rsd.out");
    maps_listing = get("vq_maps.out");
  }

  static std::vector<double> values(const std::string& path) {
    std::istringstream in(get(path));
    std::string line;
    while (std::getline(in, line) && line != "! Values") {
    }
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }

  // The three numbers of " Function values range from a to b  RMS = c".
  static std::array<double, 3> range_line(const std::string& listing) {
    const std::size_t at = listing.rfind(" Function values range from");
    EXPECT_NE(at, std::string::npos) << listing;
    std::array<double, 3> v{};
    if (at == std::string::npos) return v;
    std::istringstream in(listing.substr(at + 27));
    std::string to, rms, eq;
    in >> v[0] >> to >> v[1] >> rms >> eq >> v[2];
    return v;
  }

  // Both maps equal the direct sum, have its extremes and rms, and keep
  // their values under every operator of the group.
  void expect_maps(const Crystal& c, const std::vector<double>& want, const std::array<int, 3>& n) {
    double lo = want[0], hi = want[0], sq = 0, worst_rsd = 0, worst_maps = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      lo = std::min(lo, want[i]);
      hi = std::max(hi, want[i]);
      sq += want[i] * want[i];
      worst_rsd = std::max(worst_rsd, std::fabs(rsd[i] - want[i]));
      worst_maps = std::max(worst_maps, std::fabs(maps[i] - want[i]));
    }
    const double rms = std::sqrt(sq / double(want.size()));
    EXPECT_LT(worst_rsd, 2e-5) << "vqrsd";
    EXPECT_LT(worst_maps, 2e-5) << "vqmaps";
    // Each map's figures, printed to three decimals.
    const std::array<double, 3> fr = range_line(rsd_listing), fm = range_line(maps_listing);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(fr[i], (std::array<double, 3>{lo, hi, rms})[i], 6e-4) << "vqrsd " << i;
      EXPECT_NEAR(fm[i], (std::array<double, 3>{lo, hi, rms})[i], 6e-4) << "vqmaps " << i;
    }
    const std::string cif = get("vq_rsd.cif");
    for (const auto& [item, v] : {std::pair<const char*, double>{"_refine_diff_density_max", hi},
                                  {"_refine_diff_density_min", lo}, {"_refine_diff_density_rms", rms}}) {
      const std::size_t at = cif.find(item);
      ASSERT_NE(at, std::string::npos) << cif;
      EXPECT_NEAR(std::stod(cif.substr(at + std::string(item).size())), v, 6e-4) << item;
    }
    // The grid holds the image of each of its nodes under every operator.
    for (const Op& op : c.group) {
      double off = 0;
      for (int z = 0; z < n[2]; ++z)
        for (int y = 0; y < n[1]; ++y)
          for (int x = 0; x < n[0]; ++x) {
            const std::array<int, 3> p{x, y, z};
            std::array<int, 3> q{};
            for (std::size_t i = 0; i < 3; ++i) {
              double xi = op.t[i] * n[i];
              for (std::size_t j = 0; j < 3; ++j) xi += op.r[i][j] * double(p[j]) * n[i] / n[j];
              q[i] = ((int(std::lround(xi)) % n[i]) + n[i]) % n[i];
            }
            const std::size_t a = std::size_t((p[2] * n[1] + p[1]) * n[0] + p[0]);
            const std::size_t b = std::size_t((q[2] * n[1] + q[1]) * n[0] + q[0]);
            off = std::max({off, std::fabs(rsd[a] - rsd[b]), std::fabs(maps[a] - maps[b])});
          }
      EXPECT_LT(off, 2e-5) << "operator with translation " << op.t[0] << " " << op.t[1] << " " << op.t[2];
    }
  }

  std::vector<double> rsd, maps;
  std::string rsd_listing, maps_listing;
};

double no_noise(const Hkl&) { return 0.0; }
double some_noise(const Hkl& h) { return 0.08 * std::sin(1.7 * h[0] + 2.3 * h[1] + 3.1 * h[2]); }

// P2_12_12_1 with an anomalous scatterer: vq.fou holds every independent
// reflection and, apart, its Friedel mate (as the set-up leaves them), and
// the mates differ (|F(h)| is not |F(-h)|).  The difference map of every
// record is no map of one mate per pair, which is what vqrsd made of it.
TEST_F(MapSymmetry, FriedelMatesEachEnterTheMapOnce) {
  Crystal c;
  c.cell = {6.0, 7.2, 4.8};
  c.cards = "LATT A P\nSYMM 1/2-X,-Y,1/2+Z\nSYMM -X,1/2+Y,1/2-Z\nSYMM 1/2+X,1/2-Y,-Z\n";
  c.group = {{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}},
             {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0, 0.5}},
             {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0.5}},
             {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0}}};
  c.atoms = {{{0.11, 0.21, 0.31}, 25.0, 2.0, {-0.4, 2.5}},
             {{0.36, 0.04, 0.72}, 8.0, 3.0, {0.0, 0.1}},
             {{0.62, 0.41, 0.13}, 6.0, 2.5, {0.0, 0.0}}};
  // The independent reflections under the rotations alone: h and the mate
  // -h each, unless a rotation maps the one onto the other.
  std::vector<Hkl> hkl;
  std::size_t mates = 0;
  for (const Hkl& h : unique(c.group, {5, 5, 4})) {
    if (forbidden(c, h)) continue;
    hkl.push_back(h);
    bool centric = false;
    for (const Op& op : c.group) centric = centric || image(h, op) == minus(h);
    if (!centric) ++mates;
  }
  EXPECT_GT(mates, hkl.size() / 2);
  const auto recs = records(c, hkl, no_noise);
  // The mates of the general reflections differ (Friedel's law fails).
  double largest = 0;
  for (const auto& r : recs) {
    const Hkl h{r.h, r.k, r.l};
    largest = std::max(largest, std::abs(std::abs(structure_factor(c, h, true)) -
                                         std::abs(structure_factor(c, minus(h), true))));
  }
  EXPECT_GT(largest, 1.0);
  const std::array<int, 3> n{20, 24, 16};
  run_maps(c, recs, n);
  if (HasFatalFailure()) return;
  EXPECT_NE(rsd_listing.find(" " + std::to_string(recs.size()) + " reflections have been expanded to "),
            std::string::npos)
      << rsd_listing;
  expect_maps(c, direct_map(c, recs, n), n);
}

// Pnma with an atom on the mirror (x, 1/4, z): vq.fou holds, besides the
// independent reflections, measured records of six reflections the group
// forbids (a screw axis, the n and a glides; Fmod 0, Fobs not), which leave
// both maps; those that the atom alone would leave without intensity are
// no absences and stay.
TEST_F(MapSymmetry, ReflectionsTheGroupForbidsLeaveTheMaps) {
  Crystal c;
  c.cell = {6.0, 4.8, 7.2};
  c.cards = "LATT C P\nSYMM 1/2-X,-Y,1/2+Z\nSYMM -X,1/2+Y,-Z\nSYMM 1/2+X,1/2-Y,1/2-Z\n";
  const std::vector<Op> proper = {{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}},
                                  {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0.5, 0, 0.5}},
                                  {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0}},
                                  {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0.5, 0.5, 0.5}}};
  for (const Op& op : proper) {
    c.group.push_back(op);
    Op inv{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) inv.r[i][j] = -op.r[i][j];
      inv.t[i] = op.t[i] == 0.0 ? 0.0 : 1.0 - op.t[i];
    }
    c.group.push_back(inv);
  }
  c.atoms = {{{0.13, 0.25, 0.37}, 17.0, 2.0, {}}, {{0.31, 0.07, 0.12}, 8.0, 3.0, {}}};
  std::vector<Hkl> hkl;
  for (const Hkl& h : unique(c.group, {5, 4, 5}))
    if (!forbidden(c, h)) hkl.push_back(h);
  auto recs = records(c, hkl, some_noise);
  const std::vector<Hkl> absent = {{3, 0, 0}, {0, 1, 0}, {0, 0, 5}, {0, 2, 1}, {0, 1, 4}, {3, 2, 0}};
  for (const Hkl& h : absent) {
    ASSERT_TRUE(forbidden(c, h));
    EXPECT_LT(std::abs(structure_factor(c, h, false)), 1e-9);
    recs.insert(recs.begin() + 3, {h[0], h[1], h[2], {1.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}});
  }
  const std::array<int, 3> n{20, 16, 24};
  run_maps(c, recs, n);
  if (HasFatalFailure()) return;
  EXPECT_NE(rsd_listing.find("\n 6 input reflections rejected - systematic absences of the space group\n"),
            std::string::npos)
      << rsd_listing;
  EXPECT_NE(maps_listing.find("\n The 6 records of reflections the space group forbids (systematic absences) were "
                              "left out.\n"),
            std::string::npos)
      << maps_listing;
  recs.erase(recs.begin() + 3, recs.begin() + 9);
  expect_maps(c, direct_map(c, recs, n), n);
}

}  // namespace
