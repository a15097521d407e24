// The Fourier file: the observed amplitude without the anomalous part and its
// propagated uncertainty against numerical propagation; the map-model
// structure factor at 0 0 0; vq.fou and vq_maps.lst of small models whose
// structure factors are summed here in closed form (constant form factors,
// isotropic displacements), read back through the access routines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "refine/cal.hpp"
#include "refine/fourier.hpp"
#include "refine/modules.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

using namespace vq::refine;
namespace fs = std::filesystem;
using cplx = std::complex<double>;

namespace {

// ------------------------------------------------- observed amplitude --

// FOBS as the writer defines it, for numerical propagation.
double fobs_of(double fo, double fc, cplx f1, cplx f2) { return std::abs(f2 + (fo / fc - 1.0) * f1); }

TEST(RemoveAnomalous, SigmaIsTheFirstOrderPropagationOfFobs) {
  struct Case {
    double fo, sigma;
    cplx f1, f2;
  };
  const std::vector<Case> cases = {
      {12.0, 0.4, {10.0, 3.0}, {9.5, 1.0}},     // small anomalous part
      {3.0, 0.2, {-2.0, 5.0}, {-4.0, 1.0}},     // large anomalous part
      {0.5, 0.05, {1.0, -1.0}, {2.0, 0.5}},     // weak observation
      {25.0, 1.5, {0.0, -20.0}, {0.3, -19.0}},  // model on the imaginary axis
      {7.0, 0.3, {6.0, 0.0}, {6.0, 0.0}},       // no anomalous part: FOBS = Fo
  };
  for (const Case& c : cases) {
    const double fc = std::abs(c.f1);
    const ObservedAmplitude o = remove_anomalous(c.fo, c.sigma, fc, c.f1.real(), c.f1.imag(), c.f2.real(),
                                                 c.f2.imag());
    EXPECT_NEAR(o.fobs, fobs_of(c.fo, fc, c.f1, c.f2), 1e-12 * o.fobs);
    const double h = 1e-6 * c.fo;
    const double numeric = c.sigma * std::abs(fobs_of(c.fo + h, fc, c.f1, c.f2) - fobs_of(c.fo - h, fc, c.f1, c.f2)) /
                           (2.0 * h);
    EXPECT_NEAR(o.sigma, numeric, 1e-7 * c.sigma) << c.fo;
    EXPECT_LE(o.sigma, c.sigma * (1.0 + 1e-12));
  }
  // F2 = F1: the observation is returned unchanged
  const ObservedAmplitude same = remove_anomalous(7.0, 0.3, 6.0, 6.0, 0.0, 6.0, 0.0);
  EXPECT_DOUBLE_EQ(same.fobs, 7.0);
  EXPECT_DOUBLE_EQ(same.sigma, 0.3);
  // Fc = 0: kept as it is; FOBS = 0: the uncertainty of the observation
  const ObservedAmplitude zero_fc = remove_anomalous(2.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(zero_fc.fobs, 2.0);
  EXPECT_EQ(zero_fc.sigma, 0.1);
  const ObservedAmplitude zero = remove_anomalous(1.0, 0.1, 2.0, 2.0, 0.0, 1.0, 0.0);
  EXPECT_EQ(zero.fobs, 0.0);
  EXPECT_EQ(zero.sigma, 0.1);
}

// ---------------------------------------------------------- the model --

struct Atom {
  double f, fp, fpp, occ, u;
  std::array<double, 3> x;
};
const std::vector<Atom> atoms = {{6.0, 0.3, 0.5, 1.0, 0.012, {0.11, 0.23, 0.37}},
                                 {8.0, 0.0, 0.0, 0.5, 0.020, {0.61, 0.05, 0.82}}};
constexpr double eps = 8.0 * M_PI * M_PI;

// F of the model in closed form: with f' and f'' (anomalous), with the
// isotropic displacements (displaced), else static.
cplx closed_form(const std::array<int, 3>& h, double s, bool anomalous, bool displaced) {
  cplx f{};
  for (const Atom& a : atoms) {
    const double t = displaced ? std::exp(-eps * a.u * s * s) : 1.0;
    const cplx scat = anomalous ? cplx(a.f + a.fp, a.fpp) : cplx(a.f, 0.0);
    const double phi = 2.0 * M_PI * (h[0] * a.x[0] + h[1] * a.x[1] + h[2] * a.x[2]);
    f += scat * a.occ * t * std::polar(1.0, phi);
  }
  return f;
}

struct Reflection {
  int code;
  std::array<int, 3> hkl;
  int isc;
  double s, fo, sfo;
};

class Fourier : public vqtest::ScratchDir {
protected:
  Model m;
  std::vector<Reflection> refl;
  double y = 0.8;  // extinction factor of the final pass

  void make(std::array<int, 4> model, std::array<int, 4> fmod1, std::array<int, 4> fmod2, int jtf) {
    m.setdefaults();
    vq::common().verbose = -1;
    Model::Limits lim;
    lim.nat = 2;
    lim.ntb = 2;
    lim.nzz = 1;
    lim.nfunc = 2;
    lim.nov = 10;
    lim.nref = 10;
    lim.ncst = 2;
    m.create(lim);
    m.vqfit_init();
    auto& np = m.npar;
    np.na = 2;
    np.nz = 1;
    np.ntbl = 2;
    np.ns = 1;
    np.latt = 1;
    np.nq = 2;
    np.npolmax = model[0];
    for (int i = 0; i < 4; ++i) {
      np.mode[std::size_t(i)] = model[std::size_t(i)];
      np.mode[std::size_t(4 + i)] = fmod1[std::size_t(i)];
      np.mode[std::size_t(8 + i)] = fmod2[std::size_t(i)];
    }
    m.log.cent = false;
    for (int r = 0; r < 3; ++r) m.sym.rot[0][std::size_t(r)][std::size_t(r)] = 1.0;
    m.atoms.ifz(1) = 1;
    for (int c = 0; c <= 5; ++c) m.parame.z(c, 1) = 1.0;
    for (int i = 1; i <= 2; ++i) {
      const Atom& a = atoms[std::size_t(i - 1)];
      m.atoms.label(i) = i == 1 ? "C1" : "O1";
      m.atoms.itbl(i) = i;
      m.atoms.isfz(i) = 1;
      m.atoms.npol(i) = 0;
      m.atoms.jtf(i) = jtf;
      m.atoms.amu(i) = a.occ;
      for (int k = 1; k <= 3; ++k) m.parame.xyz(i, k) = a.x[std::size_t(k - 1)];
      if (jtf == 1) m.parame.b2(i, 1) = a.u;
      for (int p = 1; p <= 200; ++p) m.factor.fct(p, i) = a.f;
      m.factor.delfp(i) = a.fp;
      m.factor.delfpp(i) = a.fpp;
      m.wavefunction.nval(i) = 4;
      for (int l = 0; l <= lmax; ++l) m.factor.nxr(l, i) = -1;  // valence tables (all 0) tabulated
    }
    m.parame.sc[0] = 2.0;
    m.parame.sc[1] = 0.5;
    ASSERT_EQ(vq::units().open(m.nparame.nout, "listing.out", {}), 0);
  }

  // The scratch file and the final pass's values of the refinement model.
  void reflections(std::vector<Reflection> r) {
    refl = std::move(r);
    const bool displaced = m.npar.mode[1] == 1, anomalous = m.npar.mode[2] != 0;
    m.rfactors.iref = int(refl.size());
    m.refl.ndat = 0;
    m.deriv_focd.allocatefocd(10, std::max(1, int(refl.size())));
    ASSERT_EQ(vq::units().open(m.nparame.ltmp, "", {vq::Status::scratch, vq::Form::unformatted}), 0);
    for (std::size_t i = 0; i < refl.size(); ++i) {
      const Reflection& x = refl[i];
      vq::RecordWriter w;
      w.put<std::int32_t>(x.code).put(std::int32_t(x.hkl[0])).put(std::int32_t(x.hkl[1]));
      w.put(std::int32_t(x.hkl[2])).put<std::int32_t>(x.isc);
      w.put(x.s).put(x.fo).put(x.sfo).put(x.fo * x.fo).put(2.0 * x.fo * x.sfo);
      vq::write_record(m.nparame.ltmp, w);
      const cplx f1 = closed_form(x.hkl, x.s, anomalous, displaced), f2 = closed_form(x.hkl, x.s, false, displaced);
      auto& fd = m.deriv_focd;
      const int ir = int(i) + 1;
      fd.am1(ir) = f1.real();
      fd.bm1(ir) = f1.imag();
      fd.am2(ir) = f2.real();
      fd.bm2(ir) = f2.imag();
      fd.focd(ir) = std::abs(f1);
      fd.ph(ir) = y;
    }
  }

  struct Rec {
    FourierHkl hkl;
    FourierValues v;
  };
  std::vector<Rec> read_fou() {
    int unit = 0;
    ofours(m.nparame.nout, unit, "", "", "OLD");
    std::vector<Rec> out;
    for (;;) {
      Rec r{};
      int end = 0;
      EXPECT_EQ(rfours(unit, r.hkl, r.v, end), 0);
      if (end == 1) break;
      out.push_back(r);
    }
    cfour(m.nparame.nout, unit);
    return out;
  }
  std::string listing() {
    vq::units().close(m.nparame.nout);
    return get("listing.out");
  }
};

void expect_values(const FourierValues& got, const FourierValues& want, const std::string& what) {
  for (std::size_t k = 0; k < 7; ++k)
    EXPECT_NEAR(got[k], want[k], 2e-6 * std::max(1.0, std::abs(want[k]))) << what << " value " << k + 1;
}

// Map model 1 static, with extinction, no dispersion: the observation loses
// its anomalous part (divided by the scale only), the model carries y; map
// model 2 is the refinement model itself (F1).  One pass, a rejected
// reflection left out, F(000) appended; listing in the same rounded values.
TEST_F(Fourier, OnePassWithExtinctionAndAnomalousRefinementModel) {
  make({0, 1, 1, 0}, {0, 0, 0, 1}, {0, 1, 1, 0}, 1);
  reflections({{0, {1, 0, 0}, 1, 0.12, 14.0, 0.3},
               {-3, {0, 1, 1}, 1, 0.21, 9.0, 0.5},
               {0, {2, 1, -3}, 2, 0.45, 3.0, 0.1}});
  wrfou(m, true, true);

  const auto recs = read_fou();
  ASSERT_EQ(recs.size(), 3u);
  for (std::size_t n = 0; n < 2; ++n) {
    const Reflection& x = refl[n == 0 ? 0 : 2];
    const cplx f1 = closed_form(x.hkl, x.s, true, true), f2 = closed_form(x.hkl, x.s, false, true);
    const cplx fs = closed_form(x.hkl, x.s, false, false);
    const double k = m.parame.sc[std::size_t(x.isc - 1)];
    const ObservedAmplitude o =
        remove_anomalous(x.fo / k, x.sfo / k, std::abs(f1), f1.real(), f1.imag(), f2.real(), f2.imag());
    EXPECT_EQ(recs[n].hkl, x.hkl);
    expect_values(recs[n].v,
                  {o.fobs, o.sigma, std::arg(f2), fs.real() * y, fs.imag() * y, f1.real(), f1.imag()},
                  "reflection " + std::to_string(n));
  }
  EXPECT_EQ(recs[2].hkl, (FourierHkl{0, 0, 0}));
  expect_values(recs[2].v, {10.0, 0.0, 0.0, 10.0, 0.0, 10.0, 0.0}, "F(000)");

  const std::string lst = get("vq_maps.lst");
  std::string want;
  for (const Rec& r : recs) want += fourier_line(r.hkl, r.v) + "\n";
  EXPECT_EQ(lst, want);
  EXPECT_NE(lst.find("    0   0   0    10.00   0.00  0.00    10.00     0.00    10.00     0.00\n"), std::string::npos)
      << lst;

  const std::string out = listing();
  EXPECT_NE(out.find("          Fourier file vq.fou is created.\n"
                     "  Content :  H K L FOBS SIGFOBS PHASE AMOD1 BMOD1 AMOD2 BMOD2\n"
                     "          FMOD1(  0  0  0  1)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("          FMOD2(  0  1  1  0)\n"), std::string::npos) << out;
}

// The default map models against a level-2 anisotropic refinement model:
// FMOD1 = 4 2 0 0 is clamped to 2 2 0 0 and equals it; FMOD2, a spherical
// model, is written in a second pass.  Without extinction in the map model
// the observation is divided by k y.  An accepted 0 0 0 takes the place of
// F(000), and its record, the first of the data, comes last: it closes the
// file.
TEST_F(Fourier, DefaultMapModelsClampedAndSecondPass) {
  make({2, 2, 0, 0}, {4, 2, 0, 0}, {-1, 2, 0, 0}, 2);
  reflections({{0, {0, 0, 0}, 2, 0.0, 40.0, 2.0}, {0, {1, 2, 0}, 1, 0.3, 11.0, 0.4}});
  wrfou(m, true, false);
  EXPECT_FALSE(fs::exists("vq_maps.lst"));
  EXPECT_EQ(m.npar.mode[4], 2);  // the clamped numbers stay
  EXPECT_EQ(m.npar.mode[5], 2);

  const auto recs = read_fou();
  ASSERT_EQ(recs.size(), 2u);
  for (std::size_t n = 0; n < 2; ++n) {
    const Reflection& x = refl[1 - n];
    const cplx f = closed_form(x.hkl, x.s, false, false);
    const double d = m.parame.sc[std::size_t(x.isc - 1)] * y;
    EXPECT_EQ(recs[n].hkl, x.hkl);
    expect_values(recs[n].v, {x.fo / d, x.sfo / d, std::arg(f), f.real(), f.imag(), f.real(), f.imag()},
                  "reflection " + std::to_string(n));
  }
  const std::string out = listing();
  EXPECT_NE(out.find("          FMOD1(  2  2  0  0)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("          FMOD2( -1  2  0  0)\n"), std::string::npos) << out;
}

// A rejected 0 0 0 does not count; with no accepted reflection the file is
// F(000) alone.  With the listing only, vq.fou is not created but the
// listing says it is.
TEST_F(Fourier, OnlyFzeroWhenNothingIsAccepted) {
  make({0, 1, 0, 0}, {0, 1, 0, 0}, {-1, 1, 0, 0}, 1);
  reflections({{-1, {0, 0, 0}, 1, 0.0, 40.0, 2.0}, {-2, {1, 1, 1}, 1, 0.2, 5.0, 0.2}});
  wrfou(m, false, true);
  EXPECT_FALSE(fs::exists("vq.fou"));
  EXPECT_EQ(get("vq_maps.lst"), "    0   0   0    10.00   0.00  0.00    10.00     0.00    10.00     0.00\n");
  EXPECT_NE(listing().find("Fourier file vq.fou is created."), std::string::npos);
}

// -------------------------------------------------- access routines --

TEST_F(Fourier, AccessRoutinesNarrowToSinglePrecision) {
  ASSERT_EQ(vq::units().open(12, "listing.out", {}), 0);
  int unit = 0;
  ofours(12, unit, "", "", "ANYWAY");
  const FourierValues v{1.0 / 3.0, 0.1, -2.5, 1e-3, 7.0, -8.0, 123456.789};
  EXPECT_EQ(wfours(unit, {1, -2, 3}, v), 0);
  EXPECT_EQ(wfours(unit, {-4, 5, 0}, v), 0);
  EXPECT_EQ(wfours(unit, {0, 0, 0}, v), 0);
  cfour(12, unit);
  EXPECT_EQ(fs::file_size("vq.fou"), 3u * 48u);

  ofours(12, unit, "", "", "OLD");
  FourierHkl h{};
  FourierValues r{};
  int end = -1;
  EXPECT_EQ(rfours(unit, h, r, end), 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(h, (FourierHkl{1, -2, 3}));
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(r[k], double(float(v[k])));
  rfours(unit, h, r, end);
  EXPECT_EQ(h, (FourierHkl{-4, 5, 0}));
  rfours(unit, h, r, end);
  h = {9, 9, 9};
  EXPECT_EQ(rfours(unit, h, r, end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(h, (FourierHkl{9, 9, 9}));  // left unchanged at the end
  cfour(12, unit);

  // direct access: the same 40 bytes without framing, by record number
  int du = 0;
  ofour(12, du, "", "", "ANYWAY");
  EXPECT_EQ(wfourk(du, 2, {7, 8, 9}, v), 0);
  EXPECT_EQ(wfourk(du, 1, {1, 2, 3}, v), 0);
  EXPECT_EQ(rfourk(du, 2, h, r), 0);
  EXPECT_EQ(h, (FourierHkl{7, 8, 9}));
  EXPECT_EQ(r[6], double(float(v[6])));
  EXPECT_THROW(rfourk(du, 3, h, r), vq::Error);
  cfour(12, du);
  EXPECT_EQ(fs::file_size("vq.fou"), 80u);
}

TEST_F(Fourier, OpenErrorStops) {
  ASSERT_EQ(vq::units().open(12, "listing.out", {}), 0);
  int unit = 0;
  try {
    ofours(12, unit, "", "", "OLD");
    FAIL() << "no stop";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  vq::units().close(12);
  EXPECT_NE(get("listing.out").find(" *** Open error on fourier file (vq.fou):"), std::string::npos);
}

// ---------------------------------------------------- whole program --

// thpp (its starting model) with FOUR *TEXT: one record per accepted reflection
// and F(000) (no 0 0 0 among the data), the listing line of every record in
// the record's rounded values, FMOD1 clamped to the spherical refinement
// model.
TEST_F(Fourier, ThppFourTextWritesBothFiles) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 0"}, {"\nFOUR     fmod1", "\nFOUR  *text   fmod1"}}));
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;

  const auto recs = read_fou();
  ASSERT_EQ(recs.size(), 14205u - 993u + 1u);  // accepted reflections and F(000)
  std::string want;
  for (const Rec& x : recs) {
    want += fourier_line(x.hkl, x.v) + "\n";
    EXPECT_GE(x.v[1], 0.0);
  }
  EXPECT_EQ(get("vq_maps.lst"), want);
  const Rec& f000 = recs.back();
  EXPECT_EQ(f000.hkl, (FourierHkl{0, 0, 0}));
  EXPECT_GT(f000.v[0], 100.0);
  EXPECT_EQ(f000.v[1], 0.0);
  EXPECT_EQ(f000.v[3], f000.v[0]);
  EXPECT_EQ(f000.v[5], f000.v[0]);
  EXPECT_NE(get("vq_fit.out").find("          FMOD1( -1  2  0  0)\n"), std::string::npos);
}

// -------------------------------------------------------------- strfc --

// At 0 0 0 and s = 0 every operator adds cos 1, sin 0: A is the number of
// operators times the sum of f occ, B is 0 without dispersion; a
// centrosymmetric structure doubles A and has no B.
TEST_F(Fourier, ModelStructureFactorAtTheOrigin) {
  make({0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, 1);
  m.npar.ns = 2;
  m.sym.rot[1][0][0] = -1.0;
  m.sym.rot[1][1][1] = 1.0;
  m.sym.rot[1][2][2] = -1.0;
  m.sym.trans[1] = {0.0, 0.5, 0.0};
  for (std::size_t t = 0; t < 2; ++t) m.log.ansc[t] = true;
  m.refl.ihkl = {0, 0, 0};
  m.refl.sinthl = 0.0;
  strfc(m, 0);
  EXPECT_NEAR(m.refl.akeep, 2.0 * 10.0, 1e-12);
  EXPECT_EQ(m.refl.bkeep, 0.0);
  EXPECT_NEAR(m.refl.a0, 2.0 * (10.0 + 0.3), 1e-12);
  EXPECT_NEAR(m.refl.b0, 2.0 * 0.5, 1e-12);
  // centrosymmetric: twice the listed operators, no B without dispersion
  m.log.cent = true;
  m.refl.ihkl = {1, 2, 3};
  m.refl.sinthl = 0.25;
  strfc(m, 0);
  const cplx f = closed_form({1, 2, 3}, 0.25, false, true) + closed_form({-1, 2, -3}, 0.25, false, true) *
                                                                   std::polar(1.0, 2.0 * M_PI * 0.5 * 2);
  EXPECT_NEAR(m.refl.akeep, 2.0 * f.real(), 1e-9);
  EXPECT_EQ(m.refl.bkeep, 0.0);
}

}  // namespace
