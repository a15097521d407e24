// The dispersion calculator: its tables against the published values, f'
// and f'' against gemmi, cross-sections against NIST totals and physical
// limits, the edge cases of the program, and the set-up engine using it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../../common/bad_input_table.hpp"
#include "../../common/scratch_dir.hpp"
#include "../../refine/run_program.hpp"
#include "setup/front/anomalous.hpp"
#include "setup/front/anomalous_tables.hpp"
#include "setup/front/vqano.hpp"
#include "setup/front/xsect.hpp"

namespace {

using namespace vq::front;

const std::string xsect_file = std::string(VQ_TEST_DATADIR) + "/Xsect_n.dat";

std::vector<std::vector<std::string>> reference(const std::string& key) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/front/gemmi_reference.txt");
  std::vector<std::vector<std::string>> out;
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    std::vector<std::string> w;
    for (std::string x; s >> x;) w.push_back(x);
    if (!w.empty() && w[0] == key) out.push_back(w);
  }
  return out;
}

const std::vector<XsectRecord>& records() {
  static const std::vector<XsectRecord> r = [] {
    std::vector<XsectRecord> v;
    EXPECT_TRUE(rdxsect(xsect_file, v));
    return v;
  }();
  return r;
}

TEST(Tables, PublishedValues) {
  // Orbital counts per element agree with the file scheme's table.
  for (int z = 1; z <= 92; ++z)
    EXPECT_EQ(orbital_first[std::size_t(z)] - orbital_first[std::size_t(z - 1)], z <= 2 ? 1 : norb(z)) << z;
  const auto row = [](int z, int j) -> const OrbitalRow& { return orbital_table[std::size_t(orbital_first[std::size_t(z - 1)] + j - 1)]; };
  EXPECT_EQ(row(1, 1).eb, 0.014);
  EXPECT_EQ(row(2, 1).eb, 0.025);
  EXPECT_EQ(row(3, 1).eb, 0.05475);
  EXPECT_EQ(row(3, 2).eb, 0.00534);
  EXPECT_EQ(row(29, 1).eb, 8.9789);
  EXPECT_EQ(row(29, 2).eb, 1.0961);
  EXPECT_EQ(row(29, 3).eb, 0.951);
  const std::array<double, 5> li = {24.8800831, 1.0281179, 0.218999997, 0.09252656251, 0.06027210504};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(row(3, 1).e[5 + i], li[i]);
  EXPECT_EQ(row(29, 1).e[10], 8.9878788);
  const std::array<double, 5> grid = {80.0002518, 26.7000599, 8.89995575, 3.00003362, 1.0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(row(29, 2).e[i], grid[i]);
  EXPECT_EQ(row(29, 1).nparms, 11);
  EXPECT_EQ(row(29, 1).type, 0);
  // The scattering fits as single-precision values (H, C, U).
  EXPECT_EQ(double(scattering_fits[0].coh[1]), double(-0.93708998f));
  EXPECT_EQ(double(scattering_fits[0].inc[3]), double(0.01850200072f));
  EXPECT_EQ(double(scattering_fits[5].coh[0]), double(3.1085999f));
  EXPECT_EQ(double(scattering_fits[91].inc[3]), double(0.008950600401f));
  EXPECT_EQ(relcor_table[60], 0.889f);
  EXPECT_EQ(relcor_table[97], 2.936f);
  EXPECT_EQ(kpcor_table[3], 0.0f);
  EXPECT_EQ(kpcor_table[97], 1.407f);
  // The file: 1393 records, Z 3 to 98, the same numbers as the built-in table for Z <= 92.
  ASSERT_EQ(records().size(), 1393u);
  EXPECT_EQ(records().front().z, 3);
  EXPECT_EQ(records().back().z, 98);
  for (const XsectRecord& r : records()) {
    if (r.z > 92) break;
    static std::map<int, int> seen;
    const int j = ++seen[r.z];
    const OrbitalRow& o = row(r.z, j);
    EXPECT_NEAR(r.eb, o.eb, 3e-7 * o.eb) << r.z << " " << j;
    EXPECT_EQ(r.type, o.type);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(r.s[k], o.s[k], 1e-7 * o.s[k] + 1e-30) << r.z << " " << j;
  }
}

TEST(Schemes, AgainstGemmi) {
  // Left out: points less than 30 % above an edge of more than 1 keV, where
  // the built-in scheme's interpolation window (the two points below and the
  // first above) and gemmi's centred one differ by up to ~0.3 e; and two
  // elements whose data differ in gemmi: Ce (its 3d3/2 orbital is given an
  // 11th point it does not have) and Bi (binding energies such as 0.434 keV
  // for 4d5/2, where the orbital's own quadrature energies imply 0.44).
  int compared = 0, left_out = 0;
  double worst_fp = 0, worst_fpp = 0;
  std::string worst_fp_at, worst_fpp_at;
  for (const auto& r : reference("fprime")) {
    const int z = std::stoi(r[1]);
    const double lambda = std::stod(r[2]), fp = std::stod(r[3]), fpp = std::stod(r[4]);
    const double e = 12.3984187567 / lambda;
    bool near_edge = false;
    for (int k = orbital_first[std::size_t(z - 1)]; k < orbital_first[std::size_t(z)]; ++k) {
      const double eb = orbital_table[std::size_t(k)].eb;
      if (e > eb && e < eb * 1.3 && eb > 1.0) near_edge = true;
    }
    if (near_edge || z == 58 || z == 83) {
      ++left_out;
      continue;
    }
    const AnoResult a = compute_ano(z, lambda, &records());
    ASSERT_EQ(a.schemes, 2);
    ++compared;
    const std::string at = r[1] + " at " + r[2];
    EXPECT_NEAR(a.fp, fp, 0.1) << at;
    EXPECT_NEAR(a.fpp, fpp, 0.02 * fpp + 1e-4) << at;
    if (std::fabs(a.fp - fp) > worst_fp) worst_fp = std::fabs(a.fp - fp), worst_fp_at = at;
    if (std::fabs(a.fpp - fpp) / fpp > worst_fpp) worst_fpp = std::fabs(a.fpp - fpp) / fpp, worst_fpp_at = at;
  }
  EXPECT_GE(compared, 215);
  std::cout << "compared " << compared << ", left out " << left_out << "; largest |df'| " << worst_fp << " (Z "
            << worst_fp_at << "), largest |df''|/f'' " << worst_fpp << " (Z " << worst_fpp_at << ")\n";
}

TEST(Schemes, CrossSections) {
  // Totals against the NIST attenuation coefficients (photoabsorption and
  // scattering), and the scattering parts within their physical limits:
  // coherent below Z^2 and incoherent below Z Thomson cross-sections.
  for (const auto& r : reference("total")) {
    const int z = std::stoi(r[2]);
    const double lambda = std::stod(r[3]), total = std::stod(r[4]);
    const Dispersion d = abs_brennan(z, lambda);
    EXPECT_NEAR(d.sigma, total, 0.06 * total) << r[1] << " at " << r[3];
    const double e_ev = 12398.4187567 / lambda;
    double fr = 0, fc = 0;
    abs_raycomp(z, e_ev, fr, fc);
    const double barns = 5635.8805788 * lambda, thomson = 0.665246;
    EXPECT_GT(fr, 0.0);
    EXPECT_LT(fr * barns, z * z * thomson);
    EXPECT_LT(fc * barns, z * thomson);
    EXPECT_GT(d.fpp * barns, 0.0);
  }
}

TEST(Schemes, EdgeCases) {
  // H and He: f' exactly 0, f'' from the fits.
  for (int z : {1, 2}) {
    const Dispersion d = abs_brennan(z, 1.54056);
    EXPECT_EQ(d.fp, 0.0);
    EXPECT_GT(d.fpp, 0.0);
  }
  // The file scheme takes a wavelength below 0.001 A as 0.001.
  const FileResult a = fprime(records(), 29, 0.0005), b = fprime(records(), 29, 0.001);
  EXPECT_EQ(a.d.fp, b.d.fp);
  EXPECT_EQ(a.d.fpp, b.d.fpp);
  // Below the K edge of a type-0 orbital (Cu at Cu K-alpha): f''_K = 0 and the
  // type-3 integral; above every edge (Cu at 0.1 A) every orbital adds to f''.
  EXPECT_LT(fprime(records(), 29, 1.54056).d.fpp, 1.0);
  EXPECT_GT(fprime(records(), 29, 1.3).d.fpp, 3.0);
  // A photon energy exactly at a binding energy: finite values, those of an
  // energy a relative 1e-9 above the edge.
  const auto cu = std::find_if(records().begin(), records().end(), [](const XsectRecord& x) { return x.z == 29; });
  ASSERT_NE(cu, records().end());
  const double eb = cu->eb;  // Cu 1s as the file holds it
  double lambda = 12.397639 / eb;
  while (12.397639 / lambda > eb) lambda = std::nextafter(lambda, 1.0);
  while (12.397639 / lambda < eb) lambda = std::nextafter(lambda, 0.0);
  ASSERT_EQ(12.397639 / lambda, eb);
  const FileResult at = fprime(records(), 29, lambda), above = fprime(records(), 29, lambda / (1 + 1e-9));
  EXPECT_TRUE(std::isfinite(at.d.fp) && std::isfinite(at.d.fpp));
  EXPECT_NEAR(at.d.fp, above.d.fp, 1e-6);
  const double eb_table = 8.9789;  // Cu 1s of the built-in table
  double e_ev = eb_table * 1000.0;
  while (e_ev / 1000.0 < eb_table) e_ev = std::nextafter(e_ev, 1e9);
  while (e_ev / 1000.0 > eb_table) e_ev = std::nextafter(e_ev, 0.0);
  ASSERT_EQ(e_ev / 1000.0, eb_table);
  double fp = 0, fpp = 0, fp2 = 0, fpp2 = 0;
  abs_cromer(29, e_ev, fp, fpp);
  abs_cromer(29, e_ev * (1 + 1e-9), fp2, fpp2);
  EXPECT_TRUE(std::isfinite(fp) && std::isfinite(fpp));
  EXPECT_NEAR(fp, fp2, 1e-6);
  const AnoResult r = compute_ano(29, lambda, xsect_file);
  EXPECT_EQ(ano_line(r).find("nan"), std::string::npos);
  EXPECT_EQ(ano_line(r).find("*"), std::string::npos);
}

TEST(Schemes, InterpolationOrderOfTheFileScheme) {
  // ln(sigma) cubic in ln(E): four points (Z >= 40) reproduce it, three (Z < 40) do not.
  XsectRecord o;
  o.type = 2;
  o.eb = 0.5;
  const std::array<double, 10> e = {80, 26.7, 8.9, 3, 1, 60, 10, 2, 0.9, 0.6};
  for (std::size_t k = 0; k < 10; ++k) {
    o.e[k] = e[k];
    const double l = std::log(e[k]);
    o.s[k] = std::exp(5.0 - 0.5 * l + 0.2 * l * l - 0.05 * l * l * l);
  }
  const double at = 5.0, l = std::log(at);
  const double exact = std::exp(5.0 - 0.5 * l + 0.2 * l * l - 0.05 * l * l * l);
  EXPECT_NEAR(file_sigma(o, at, 40), exact, 1e-9 * exact);
  EXPECT_GT(std::fabs(file_sigma(o, at, 39) - exact), 1e-4 * exact);
}

class Program : public vqtest::ScratchDir {
public:
  int run(const std::vector<std::string>& args, bool datadir = true) {
    if (datadir) {
      ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
    } else {
      ::unsetenv("VQ_DATADIR");
    }
    const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqano", args);
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
    screen = r.out;
    return r.status;
  }
  // The five numbers of vqano.out.
  std::array<double, 5> values() {
    const std::string line = get("vqano.out");
    std::array<double, 5> v{};
    std::istringstream in(line.substr(15));
    for (double& x : v) in >> x;
    return v;
  }
  std::string screen;
};

TEST_F(Program, Elements) {
  ASSERT_EQ(run({"D", "1.54056"}), 0);
  EXPECT_EQ(get("vqano.out").substr(0, 15), "Deuterium      ");
  const auto d = values();
  ASSERT_EQ(run({"h", "1.54056"}), 0);
  EXPECT_EQ(get("vqano.out").substr(0, 8), "Hydrogen");
  EXPECT_EQ(values(), d);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[2], d[3]);
  EXPECT_EQ(d[4], 0.0);
  ASSERT_EQ(run({"U", "0.71073"}), 0);
  const auto u = values();
  EXPECT_NEAR(u[2], 0.5 * (u[3] + u[4]), 1e-6 * u[2]);
  EXPECT_EQ(get("vqano.out").size(), 116u);  // 115 characters and the line end
  ASSERT_EQ(run({"PU", "0.71073"}), 0);
  EXPECT_EQ(values()[3], 0.0);
  EXPECT_GT(values()[4], 0.0);
  for (const char* e : {"Es", "ha"}) {
    ASSERT_EQ(run({e, "0.71073"}), 0);
    EXPECT_EQ(get("vqano.out").substr(15), "no data\n");
  }
  EXPECT_EQ(get("vqano.out").substr(0, 13), "Hahnium      ");
  EXPECT_EQ(ano_symbol("Cl1"), "Cl");
  EXPECT_EQ(ano_symbol("cU"), "Cu");
  EXPECT_EQ(ano_symbol("c"), "C ");
}

// Arguments it cannot take stop vqano with status 1 and the reason on the
// screen; an earlier vqano.out stays as it was (its callers judge by the
// status, the engine removes the file before each run).  A wavelength
// outside the range of the data (0.001 to 12.4 A) gave Infinity for
// 1e-30 A and fields that ran together for 1000 A.
TEST_F(Program, RejectedArguments) {
  const std::string usage = "usage: vqano <element> <wavelength in Angstrom>";
  vqtest::ProgramRun p{"vqano", {"C", "0.71073"}, {}, {}, {}};
  vqtest::expect_refused(
      p, {
             {"a word for the wavelength", {}, {}, {"the wavelength abc is no number above 0; " + usage},
              std::vector<std::string>{"C", "abc"}},
             {"an unknown element", {}, {}, {" * * * vqano: Xx is no element symbol"}, std::vector<std::string>{"Xx", "1.5"}},
             // Read as Ca.
             {"an element's name", {}, {}, {" * * * vqano: Carbon is no element symbol (one or two letters"},
              std::vector<std::string>{"Carbon", "1.5"}},
             {"no element", {}, {}, {"no element is given; " + usage}, std::vector<std::string>{"", "1.5"}},
             {"no wavelength", {}, {}, {"no wavelength is given"}, std::vector<std::string>{"Cu"}},
             {"no arguments", {}, {}, {"no element is given"}, std::vector<std::string>{}},
             {"an exponent without digits", {}, {}, {"the wavelength 1.5e is no number"}, std::vector<std::string>{"Cu", "1.5e"}},
             {"a negative wavelength", {}, {}, {"the wavelength -1 is no number above 0"}, std::vector<std::string>{"Cu", "-1"}},
             {"1e-30", {}, {}, {" * * * vqano: the wavelength 1e-30 A lies outside 0.001 to 12.4 A"},
              std::vector<std::string>{"C", "1e-30"}},
             {"1000", {}, {}, {"the wavelength 1000 A lies outside 0.001 to 12.4 A"}, std::vector<std::string>{"U", "1000"}},
         });
  // A directory where the result goes: named, and left as it was.
  std::filesystem::remove("vqano.out");
  std::filesystem::create_directory("vqano.out");
  EXPECT_EQ(run({"C", "0.71073"}), 1);
  EXPECT_NE(screen.find(" * * * vqano: cannot write vqano.out: Is a directory"), std::string::npos) << screen;
  EXPECT_TRUE(std::filesystem::is_directory("vqano.out"));
  std::filesystem::remove("vqano.out");
  double l = 0;
  EXPECT_TRUE(ano_wavelength(" 1.54056 ", l));
  EXPECT_TRUE(ano_wavelength("7.1073D-1", l));
  EXPECT_DOUBLE_EQ(l, 0.71073);
  EXPECT_FALSE(ano_wavelength("1.5.4", l));
  EXPECT_FALSE(ano_wavelength("nan", l));
  EXPECT_FALSE(ano_wavelength("1e999", l));
  // The ends of the range are taken, the heaviest element at the longest
  // wavelength with every value in its field.
  for (const char* w : {"0.001", "12.4"}) {
    ASSERT_EQ(run({"U", w}), 0) << screen;
    EXPECT_EQ(get("vqano.out").size(), 116u) << get("vqano.out");
  }
}

TEST_F(Program, WithoutCrossSectionFile) {
  // No VQ_DATADIR and no Xsect_n.dat here: copper from the built-in scheme alone, not halved.
  ASSERT_EQ(run({"Cu", "1.54056"}, false), 0);
  const auto v = values();
  const Dispersion b = abs_brennan(29, 1.54056);
  EXPECT_NEAR(v[0], b.fp, 1e-11);
  EXPECT_NEAR(v[1], b.fpp, 1e-11);
  EXPECT_EQ(v[4], 0.0);
  // Neptunium has no built-in data: "no data".
  ASSERT_EQ(run({"Np", "1.54056"}, false), 0);
  EXPECT_EQ(get("vqano.out").substr(15), "no data\n");
}

// A damaged cross-section file stops vqano naming the file and line (it
// was met as the file scheme without the records that did not read, so
// copper got the built-in scheme's values alone without a word), and the
// earlier vqano.out stays.
TEST_F(Program, DamagedCrossSectionFile) {
  const std::string good = get(xsect_file);
  // The first line of every record of copper with the columns from col replaced by field.
  auto copper = [&](std::size_t col, const std::string& field) {
    std::istringstream in(good);
    std::string out;
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("CU", 0) == 0) l.replace(col, field.size(), field);
      out += l + "\n";
    }
    return out;
  };
  const std::size_t cu = good.find("\nCU") + 1;  // copper's first record
  const long cu_line = long(std::count(good.begin(), good.begin() + long(cu), '\n')) + 1;
  const std::string at_cu = "Xsect_n.dat, line " + std::to_string(cu_line) + ": ";
  const std::string second_cu = good.substr(0, cu) + good.substr(good.find("\nCU", cu) + 1);  // one record left out
  ::setenv("VQ_DATADIR", dir_.c_str(), 1);
  vqtest::ProgramRun p{"vqano", {"Cu", "1.54056"}, {{"Xsect_n.dat", good}}, {}, {}};
  vqtest::expect_refused(
      p, {
             {"binary file", {{"Xsect_n.dat", vqtest::binary(3000)}}, {}, {"Xsect_n.dat, line 1: a control byte 11"}},
             {"truncated in copper's records", {{"Xsect_n.dat", good.substr(0, cu + 200)}}, {},
              {at_cu + "the record is cut short by the end of the file"}},
             {"10 000-character line", {{"Xsect_n.dat", std::string(10000, '1') + "\n" + good}}, {},
              {"Xsect_n.dat, line 1: the atomic number 111 lies outside 3 to 98"}},
             {"NaN binding energies", {{"Xsect_n.dat", copper(15, "            NaN")}}, {},
              {at_cu + "the binding energy nan keV is no value above 0"}},
             {"1e999 cross-sections", {{"Xsect_n.dat", copper(45, "          1e999")}}, {},
              {at_cu + "point 1 (energy 80.0002517 keV, cross-section inf barns)"}},
             {"huge atomic number", {{"Xsect_n.dat", copper(2, "999")}}, {}, {at_cu + "the atomic number 999"}},
             {"integrand type 7", {{"Xsect_n.dat", copper(14, "7")}}, {}, {at_cu + "the integrand type 7 is none of 0, 1 and 2"}},
             {"a record of copper left out", {{"Xsect_n.dat", second_cu}}, {},
              {at_cu + "element 29 has 8 record(s) here, one per orbital of its 9"}},
             {"no copper", {{"Xsect_n.dat", good.substr(0, cu)}}, {},
              {"Xsect_n.dat holds no record of element 29 (it holds elements 3 to 28)"}},
         });
  // A directory in the file's place is named as such, not taken for no file.
  std::filesystem::remove_all("Xsect_n.dat");
  std::filesystem::create_directory("Xsect_n.dat");
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqano", {"Cu", "1.54056"});
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Xsect_n.dat is no regular file"), std::string::npos) << r.out;
  std::filesystem::remove_all("Xsect_n.dat");
}

TEST_F(Program, SetupEngineUsesItForSilver) {
  // thpp set up for Ag K-alpha: the dispersion terms come from vqano.
  std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/thpp/thpp.ins", "shelx.ins");
  std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/thpp/thpp.hkl", "shelx.hkl");
  std::string ins = get("shelx.ins");
  ins.replace(ins.find("CELL 0.71073"), 12, "CELL 0.5594");
  put("shelx.ins", ins);
  put("executable.info", std::string(VQ_BIN_DIR) + "/vqano\n");
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"THPP", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string warning = get("WARNING"), mas = get("vq.mas");
  for (const auto& [symbol, z] : {std::pair{"C", 6}, std::pair{"N", 7}, std::pair{"F", 9}}) {
    SCOPED_TRACE(symbol);
    const AnoResult a = compute_ano(z, 0.5594, xsect_file);
    EXPECT_NE(warning.find(vq::ff::format("(a,f10.5,a,f10.5)", "       fp = ", a.fp, "   fpp = ", a.fpp)),
              std::string::npos)
        << warning;
    // The scattering table of vq.mas carries them.
    std::string key = "\n";
    key.append(symbol).append("    CHFW");
    const std::size_t p = mas.find(key);
    ASSERT_NE(p, std::string::npos);
    const std::string row = mas.substr(p + 1, mas.find('\n', p + 1) - p - 1);
    EXPECT_NE(row.find(vq::ff::format("(f8.4,f8.4)", a.fp, a.fpp)), std::string::npos) << row;
  }
}

}  // namespace
