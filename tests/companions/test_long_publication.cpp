// The publication files of a refinement as a user makes them: the shipped
// example of thpp (set-up, spherical and kappa stages) and the guide's
// multipole stage, then the residual map, the geometry and the archive as
// the vqrpt page runs them.  Every CIF is validated against the definitions
// of the core and cif_rho dictionaries it uses (the committed extracts of
// tests/fixtures/dictionaries, by check_dictionary.py with gemmi); S and
// wR of the refinement on F^2 and of the same model refined again on F are
// recomputed from vq.fco with the weights the CIF describes; and the s.u. of
// the converged model refined on with and without damping agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "../common/env_guard.hpp"
#include "common/geometry.hpp"
#include "companions_fixture.hpp"

namespace {

using namespace vqtest;

// The guide's multipole stage after the kappa stage, in the example's
// directory (vqfit.md): the kappa model as the start, *model 3, and the
// multipole keys of key.table but for the atoms the guide keeps spherical.
const std::string multipole_stage = R"(cp vq.res vq.inp
sed -i -E 's/^SELECT  \*model 0 /SELECT  *model 3 /' vq.mas
awk 'NR == FNR { keys[$1] = substr($0, 47); next }
     /^KEY     XYZ/ { inkey = 1; print; next }
     /^END KEY/ { inkey = 0 }
     inkey && ($1 in keys) && $1 !~ /^(N\(3\)|C\(3\)|C\(7A\)|C\(7B\)|KAPPA|EXTCN|OVTHP|SCALE)$/ {
       $0 = substr($0, 1, 46) keys[$1]
     }
     { print }' key.table vq.mas > vq.mas.new
mv vq.mas.new vq.mas
)";

// The run is made once for the tests of the suite, in a directory of its own.
class Publication : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "vqpubl.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    EnvGuard data("VQ_DATADIR", VQ_TEST_DATADIR);
    EnvGuard bin("VQ_BIN", VQ_BIN_DIR);
    const std::string path = std::string(VQ_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    EnvGuard search("PATH", path.c_str());
    // The guide's commands (vqfit.md: the multipole stage; vqdist.md: every
    // table; vqrpt.md: the archive, three sources and Auto).
    const std::string script = std::string("set -e\n\"") + VQ_SOURCE_DIR + "/tools/example.sh\" ex > example.log\n" +
                               R"(cd ex
)" + multipole_stage + R"(vqfit THPP > multipole.log
vqrsd THPP > rsd.log
sed -i 's/^SELECT   rmin 0.8 rmax 1.8 .*/SELECT   *rmin 1.7 *rmax 3.2  *ato *bon *ang *loc *con *tor/' vq.mas
vqdist THPP > dist.log
printf 'y\ny\ny\na\n' | vqrpt THPP > rpt.log
)";
    const auto old = fs::current_path();
    fs::current_path(dir_);
    write_file("run.sh", script);
    const vq::ProcessStatus st = vq::run_process("/bin/bash", {"run.sh"}, {"/dev/null", "run.log"});
    fs::current_path(old);
    status_ = st.status;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override { ASSERT_EQ(status_, 0) << read_file(dir_ / "run.log"); }
  static fs::path at(const std::string& name) { return dir_ / "ex" / name; }

  static inline fs::path dir_;
  static inline int status_ = -1;
};

// A single item of a CIF written by the toolbox: the text after the name.
std::string item(const std::string& cif, const std::string& name) {
  const std::size_t at = cif.find("\n" + name + " ");
  if (at == std::string::npos) return {};
  const std::size_t end = cif.find('\n', at + 1);
  std::string v = cif.substr(at + 1 + name.size(), end - at - 1 - name.size());
  v.erase(0, v.find_first_not_of(' '));
  return v.substr(0, v.find_last_not_of(' ') + 1);
}

double number_of(const std::string& text) { return std::stod(text.substr(0, text.find('('))); }

bool have_gemmi() { return WorkDir::run("/usr/bin/python3", {"-c", "import gemmi"}).status == 0; }

TEST_F(Publication, EveryCifMeetsTheDictionaries) {
  if (!have_gemmi()) GTEST_SKIP() << "/usr/bin/python3 has no gemmi (python3-gemmi)";
  const std::string dics = std::string(VQ_FIXTURES_DIR) + "/dictionaries/";
  std::vector<std::string> args = {std::string(VQ_SOURCE_DIR) + "/tests/companions/check_dictionary.py",
                                   dics + "cif_core_extract.dic", dics + "cif_rho_extract.dic", "--"};
  for (const char* f : {"vq_fit.cif", "vq_dis.cif", "vq_rsd.cif", "vq_archive.cif"}) args.push_back(at(f).string());
  const RunResult r = WorkDir::run("/usr/bin/python3", args);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* f : {"vq_fit.cif:", "vq_dis.cif:", "vq_rsd.cif:", "vq_archive.cif:"}) {
    const std::size_t line = r.out.find(f);
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_TRUE(contains(r.out.substr(line, r.out.find('\n', line) - line), " 0 faults")) << r.out;
  }

  // What the dictionaries ask that the checker sees only as form: the
  // dummy atom of the local axes of the shared site is an atom site of
  // occupancy 0; the contact of the listing has its row; the archive's
  // operators keep their ids.
  const std::string dis = read_file(at("vq_dis.cif")), archive = read_file(at("vq_archive.cif"));
  EXPECT_TRUE(std::regex_search(dis, std::regex("\nDUM0 +[-0-9.]+ +[-0-9.]+ +[-0-9.]+ +0 +[0-9]+ +\\?\n"))) << dis;
  EXPECT_TRUE(std::regex_search(dis, std::regex("\nN\\(3\\) +DUM0 +Z +N\\(3\\) +C\\(2\\) +Y\n"))) << dis;
  // The contact F(2)-N(12) of the listing (with the page's SELECT line),
  // in the CIF to its s.u.
  std::smatch listed, row;
  const std::string out = read_file(at("vq_dis.out"));
  ASSERT_TRUE(std::regex_search(out, listed, std::regex(" F\\(2\\) +- +N\\(12\\) +([0-9.]+) +([0-9.]+) ")));
  ASSERT_TRUE(std::regex_search(
      dis, row, std::regex("\nF\\(2\\) +N\\(12\\) +(3\\.[0-9]+)\\(([0-9]+)\\) +1_555 +2_544 +no\n")))
      << dis;
  const std::string value = row[1];
  const double unit = std::pow(10.0, -double(value.size() - value.find('.') - 1));
  EXPECT_NEAR(std::stod(value), std::stod(listed[1]), 0.5 * unit + 1e-9);
  EXPECT_NEAR(std::stod(row[2]) * unit, std::stod(listed[2]), 0.5 * unit + 1e-9);
  EXPECT_TRUE(contains(archive, "\n    _space_group_symop_id\n")) << archive;
  EXPECT_EQ(item(archive, "_space_group_IT_number"), "14");
  EXPECT_FALSE(contains(archive, "_exptl_absorpt_correction_type"));
}

// One reflection of vq.fco.
struct Fco {
  double fc2, fo2, sfo2, stl;
  int code;
};

std::vector<Fco> read_fco(const fs::path& path) {
  std::vector<Fco> out;
  std::istringstream in(read_file(path));
  bool rows = false;
  for (std::string l; std::getline(in, l);) {
    if (contains(l, "_refln_VQ_refine_code")) {
      rows = true;
      continue;
    }
    if (!rows) continue;
    std::istringstream w(l);
    int h, k, m;
    Fco f{};
    if (w >> h >> k >> m >> f.fc2 >> f.fo2 >> f.sfo2 >> f.stl >> f.code) out.push_back(f);
  }
  return out;
}

// The multipole stage refined again on F from its converged model (the
// example's SELECT line with based_on F), in a directory of its own.
fs::path refined_on_f(const fs::path& from, const fs::path& runs) {
  fs::create_directories(runs);
  for (const char* f : {"vq.mas", "vq.res", "vq.hkl"})
    fs::copy_file(from / f, runs / f, fs::copy_options::overwrite_existing);
  fs::copy_file(runs / "vq.res", runs / "vq.inp", fs::copy_options::overwrite_existing);
  const std::string mas = read_file(runs / "vq.mas");
  const std::regex on_f2(R"(\nSELECT  \*model 3 2 1 0 based_on F\^2 )");
  EXPECT_TRUE(std::regex_search(mas, on_f2));
  write_file(runs / "vq.mas", std::regex_replace(mas, on_f2, "\nSELECT  *model 3 2 1 0 based_on F "));
  EnvGuard data("VQ_DATADIR", VQ_TEST_DATADIR);
  const auto old = fs::current_path();
  fs::current_path(runs);
  const RunResult r = WorkDir::run("vqfit", {"THPP"});
  fs::current_path(old);
  EXPECT_EQ(r.status, 0) << r.out;
  return runs;
}

// S and wR of the refinement, on F^2 (the example) and on F, from the
// reflections it used (code 0 in vq.fco) with the weights that
// _refine_ls_weighting_details gives, as the core dictionary defines them:
// S = [sum w D^2 / (n - p)]^1/2 and wR = [sum w D^2 / sum w Y^2]^1/2 with
// Y = Fo^2, D = Fo^2 - Fc^2 on F^2 and Y = Fo, D = Fo - Fc on F, n and p the
// CIF's numbers of reflections and parameters.  On F the weight is that of
// F^2 carried over: 1/s(Fo) with s(Fo) = [Fo^2 + s(Fo^2)]^1/2 - Fo, the
// shift of F that one s(Fo^2) = 1/sqrt(w2) makes.  The listing's GOFw (2.0532
// with the old CIF's 21.524 of unit weights beside it, on F^2).
TEST_F(Publication, GoodnessOfFitAndWeightsAreThoseOfTheRefinement) {
  struct Case {
    std::string coef;
    fs::path dir;
  };
  for (const Case& c : {Case{"Fsqd", dir_ / "ex"}, Case{"F", refined_on_f(dir_ / "ex", dir_ / "on_f")}}) {
    SCOPED_TRACE(c.coef);
    const bool f2 = c.coef == "Fsqd";
    const std::string cif = read_file(c.dir / "vq_fit.cif");
    ASSERT_EQ(item(cif, "_refine_ls_structure_factor_coef"), c.coef);
    const std::size_t details = cif.find("_refine_ls_weighting_details");
    ASSERT_NE(details, std::string::npos);
    // The text field: from the semicolon that opens it to the one that closes it.
    const std::size_t open = cif.find("\n;", details), close = cif.find("\n;", open + 2);
    ASSERT_NE(close, std::string::npos);
    const std::string text = cif.substr(open + 2, close - open - 2);
    std::smatch m;
    const std::regex w2(R"(w2 = q/\[s\^2\^\(Fo\^2\^\) \+ \(([-0-9.eE+]+) P\)\^2\^ \+ ([-0-9.eE+]+) P \+ ([-0-9.eE+]+) \+ )"
                        R"(([-0-9.eE+]+) sin\(th\)\])");
    const std::regex p(R"(P = \(([-0-9.eE+]+) Fo\^2\^ \+ ([-0-9.eE+]+) Fc\^2\^\))");
    ASSERT_TRUE(std::regex_search(text, m, w2)) << text;
    const double a = std::stod(m[1]), b = std::stod(m[2]), d = std::stod(m[3]), e = std::stod(m[4]);
    ASSERT_TRUE(std::regex_search(text, m, p)) << text;
    const double f = std::stod(m[1]), g = std::stod(m[2]);
    ASSERT_TRUE(contains(text, "q = 1.0")) << text;
    ASSERT_EQ(e, 0.0);  // sin(theta) would need the wavelength
    // On F the weight on F^2 is carried over to F, and only then.
    ASSERT_EQ(contains(text, "calc w1 = [Fo*sqrt(w2) + sqrt(Fo^2^w2 + sqrt(w2))]^2^\nwhere\n"), !f2) << text;

    double swd2 = 0.0, swy2 = 0.0;
    int n = 0;
    for (const Fco& r : read_fco(c.dir / "vq.fco")) {
      if (r.code != 0) continue;
      const double P = f * std::max(r.fo2, 0.0) + g * r.fc2;
      const double w = 1.0 / (r.sfo2 * r.sfo2 + (a * P) * (a * P) + b * P + d);
      if (f2) {
        swd2 += w * (r.fo2 - r.fc2) * (r.fo2 - r.fc2);
        swy2 += w * r.fo2 * r.fo2;
      } else {
        const double fo = std::copysign(std::sqrt(std::abs(r.fo2)), r.fo2), fc = std::sqrt(r.fc2);
        const double w1 = std::pow(fo * std::sqrt(w) + std::sqrt(r.fo2 * w + std::sqrt(w)), 2);
        swd2 += w1 * (fo - fc) * (fo - fc);
        swy2 += w1 * fo * fo;
      }
      ++n;
    }
    const int nref = int(number_of(item(cif, "_refine_ls_number_reflns")));
    const int npar = int(number_of(item(cif, "_refine_ls_number_parameters")));
    EXPECT_EQ(n, nref);
    const double s = std::sqrt(swd2 / (nref - npar)), wr = std::sqrt(swd2 / swy2);
    EXPECT_NEAR(number_of(item(cif, "_refine_ls_goodness_of_fit_ref")), s, 0.0015) << "S " << s;
    EXPECT_NEAR(number_of(item(cif, "_refine_ls_wR_factor_ref")), wr, 0.00015) << "wR " << wr;
    // And the listing's GOFw of the final pass, to its printed digits.
    const std::string out = read_file(c.dir / "vq_fit.out");
    const std::size_t last = out.rfind("GOFw  =");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NEAR(std::stod(out.substr(last + 7, 11)), number_of(item(cif, "_refine_ls_goodness_of_fit_ref")), 0.0005);
  }
}

// The diagonal of the covariance file: the variances of the variables.
std::vector<double> variances(const fs::path& path) {
  const std::string b = read_file(path);
  std::int32_t nv = 0;
  std::memcpy(&nv, b.data() + 4, 4);
  std::vector<double> out;
  std::size_t at = 20;  // record 2 after its length marker
  for (int i = 0; i < nv; ++i) {
    float c = 0.0f;
    std::memcpy(&c, b.data() + at, 4);
    out.push_back(c);
    at += 4 * std::size_t(nv - i);
  }
  return out;
}

// The converged multipole model refined on for two cycles without damping,
// with DAMPLSQ 20 and 500 and with DAMPK 1 for the 0.5 of the example: the
// s.u. of every number of vq_fit.cif and the variances of vq.cov are those of
// the undamped matrix (before, Pv(F1) had 0.109 undamped, 0.0066 with
// DAMPLSQ 20 and 0.0013 with 500, and kappa s.u. halved with DAMPK 0.5).
TEST_F(Publication, DampingLeavesTheUncertainties) {
  const fs::path runs = dir_ / "damped";
  fs::create_directories(runs);
  for (const char* f : {"vq.mas", "vq.res", "vq.hkl"}) fs::copy_file(at(f), runs / f, fs::copy_options::overwrite_existing);
  fs::copy_file(runs / "vq.res", runs / "vq.inp", fs::copy_options::overwrite_existing);
  const std::string mas = read_file(runs / "vq.mas");
  const std::regex select("\nSELECT  cycle [-0-9]+ dampk 0\\.5 ");
  ASSERT_TRUE(std::regex_search(mas, select));
  EnvGuard data("VQ_DATADIR", VQ_TEST_DATADIR);
  const auto old = fs::current_path();
  fs::current_path(runs);
  std::map<std::string, std::pair<std::string, std::vector<double>>> got;
  for (const std::string damping : {"dampk 0.5 ", "damplsq 20 dampk 0.5 ", "damplsq 500 dampk 0.5 ", "dampk 1.0 "}) {
    write_file("vq.mas", std::regex_replace(mas, select, "\nSELECT  cycle 2 " + damping));
    const RunResult r = WorkDir::run("vqfit", {"THPP"});
    EXPECT_EQ(r.status, 0) << damping << r.out;
    // Every line but the largest shift/su, which the damping changes.
    std::string cif;
    for (const std::string& l : lines_of(read_file("vq_fit.cif")))
      if (!l.starts_with("_refine_ls_shift/su_max")) cif += l + "\n";
    got[damping] = {cif, variances("vq.cov")};
  }
  fs::current_path(old);
  const auto& [cif0, var0] = got.at("dampk 0.5 ");
  EXPECT_TRUE(std::regex_search(cif0, std::regex("\nF\\(1\\) 5\\.[0-9]+\\(10\\) "))) << cif0;  // Pv(F1)
  for (const auto& [damping, run] : got) {
    SCOPED_TRACE(damping);
    EXPECT_EQ(run.first, cif0);
    ASSERT_EQ(run.second.size(), var0.size());
    for (std::size_t k = 0; k < var0.size(); ++k) EXPECT_NEAR(run.second[k], var0[k], 1e-4 * var0[k]) << k;
  }
}


// The valence population and site factor of each atom of a parameter file
// (the atom line ends in the site factor, the populations start two lines
// below it: thpp's atoms are all harmonic).
std::map<std::string, std::pair<double, double>> valence_populations(const fs::path& path) {
  std::map<std::string, std::pair<double, double>> out;
  const std::vector<std::string> l = lines_of(read_file(path));
  const std::regex atom(R"(^([A-Z][a-z]?\([0-9A-Z]+\)) +(-?[0-9]+ +){10}(-?[0-9.]+ +){3}([0-9.]+) *$)");
  std::smatch m;
  for (std::size_t k = 0; k + 2 < l.size(); ++k)
    if (std::regex_match(l[k], m, atom)) out[m[1]] = {std::stod(l[k + 2]), std::stod(m[4])};
  return out;
}

// The suite's own CIF of the multipole model set up again with -nomod (the
// reflections from vq.fco as an FCF): the parameter file holds the CIF's
// populations of the atoms times the site factors it writes, so that every
// Pv is that of vq.res to the CIF's digits (the shared site N(3)/C(3) and
// the disordered C(7A)/C(7B) included).
TEST_F(Publication, TheCifOfTheModelSetsUpTheModelAgain) {
  const fs::path again = dir_ / "again";
  fs::create_directories(again);
  fs::copy_file(at("vq_dis.cif"), again / "vq.cif", fs::copy_options::overwrite_existing);
  std::string fcf;
  bool rows = false;
  for (const std::string& l : lines_of(read_file(at("vq.fco")))) {
    if (contains(l, "_refln_VQ_refine_code")) {
      fcf += " _refln_observed_status\n";
      rows = true;
      continue;
    }
    // Each row's refinement code becomes an observed status.
    std::istringstream w(l);
    std::string word, row;
    int words = 0;
    for (; w >> word; ++words)
      if (words < 7) row += " " + word;
    fcf += (rows && words == 8 ? row + " o" : l) + "\n";
  }
  write_file(again / "vq.fcf", fcf);
  EnvGuard data("VQ_DATADIR", VQ_TEST_DATADIR);
  const auto old = fs::current_path();
  fs::current_path(again);
  const RunResult r = WorkDir::run(program("vqset"), {"THPP", "cif", "-nomod"});
  fs::current_path(old);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto refined = valence_populations(at("vq.res")), read = valence_populations(again / "vq.inp");
  const std::string cif = read_file(at("vq_dis.cif"));
  const std::size_t loop = cif.find("_atom_rho_multipole_atom_label");
  ASSERT_NE(loop, std::string::npos);
  ASSERT_EQ(read.size(), refined.size());
  for (const auto& [label, pv] : refined) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(read.count(label));
    std::smatch m;
    const std::string rest = cif.substr(loop);
    ASSERT_TRUE(std::regex_search(rest, m, std::regex("\n" + std::regex_replace(label, std::regex("[()]"), "\\$&") +
                                                      " +(-?[0-9]+\\.?([0-9]*))(\\([0-9]+\\))? ")));
    const double value = std::stod(m[1]), unit = std::pow(10.0, -double(m[2].length()));
    EXPECT_NEAR(read.at(label).second, pv.second, 1e-9);
    EXPECT_NEAR(read.at(label).first, value * pv.second, 1e-6);
    EXPECT_NEAR(pv.first / pv.second, value, 0.5 * unit + 1e-9);
  }
}


// ---------------------------------------------- multipole models and back
//
// Refined models through the suite's CIFs and `vqset ID cif -nomod`: the
// multipole stage of the example with frames edited to a reversed first
// axis (F(1) -X, N(5) -Z), left-handed (C(10)) and both (C(13) -X L);
// NaCl's hexadecapole stage (both ions on m-3m sites, site factor 1/48,
// 0.0208 in the parameter file); the example's kappa stage.  vq_dis.cif
// without vq.cov carries every digit: the model set up from it has the
// populations of vq.res (in the CIF's right-handed frames), and vqeval's
// density of the two models agrees at points 0.41 A from every atom.  With
// vq.cov, and through vqrpt's archive (multipoles from vq_fit.cif, axes and
// dummy atoms from vq_dis.cif), the populations are those of vq.res to the
// CIF's digits.
class ModelRoundTrip : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "vqround.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // A data directory with a request list that asks for the model: the
    // shipped list and the loops of the multipole model (without the
    // Slater functions, which vq_fit.cif does not give) and its axes.
    fs::create_directories(dir_ / "data");
    for (const auto& e : fs::directory_iterator(VQ_TEST_DATADIR))
      fs::create_symlink(e.path(), dir_ / "data" / e.path().filename());
    std::string request = read_file(fs::path(VQ_TEST_DATADIR) / "request.dat") + "_loop\n_atom_rho_multipole_atom_label char\n";
    for (const char* p : {"Pv", "P00", "P11", "P1-1", "P10", "P20", "P21", "P2-1", "P22", "P2-2", "P30", "P31", "P3-1",
                          "P32", "P3-2", "P33", "P3-3", "P40", "P41", "P4-1", "P42", "P4-2", "P43", "P4-3", "P44",
                          "P4-4"})
      request += std::string("_atom_rho_multipole_coeff_") + p + " numb\n";
    request += "_atom_rho_multipole_kappa numb\n";
    for (int l = 0; l <= 4; ++l) request += "_atom_rho_multipole_kappa_prime" + std::to_string(l) + " numb\n";
    request += "_endloop\n_loop\n_atom_local_axes_atom_label char\n_atom_local_axes_atom0 char\n"
               "_atom_local_axes_ax1 char\n_atom_local_axes_atom1 char\n_atom_local_axes_atom2 char\n"
               "_atom_local_axes_ax2 char\n_endloop\n";
    write_file(dir_ / "data" / "vqrpt.dat", request);
    // A second list that asks for the Slater functions too, which only
    // vq_dis.cif gives: its loop is taken whole.
    fs::create_directories(dir_ / "slater");
    for (const auto& e : fs::directory_iterator(VQ_TEST_DATADIR))
      fs::create_symlink(e.path(), dir_ / "slater" / e.path().filename());
    std::string slater;
    for (int l = 0; l <= 4; ++l)
      slater += "_atom_rho_multipole_radial_slater_n" + std::to_string(l) + " numb\n_atom_rho_multipole_radial_slater_zeta" +
                std::to_string(l) + " numb\n";
    const std::size_t end = request.find("_endloop", request.find("_atom_rho_multipole_atom_label"));
    write_file(dir_ / "slater" / "vqrpt.dat", request.substr(0, end) + slater + request.substr(end));
    EnvGuard data("VQ_DATADIR", (dir_ / "data").c_str());
    EnvGuard bin("VQ_BIN", VQ_BIN_DIR);
    const std::string path = std::string(VQ_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    EnvGuard search("PATH", path.c_str());
    // again DIR CIF ID: the model of CIF set up again in DIR.again with the
    // engine alone, the reflections from vq.fco as an FCF.
    const std::string script = std::string("set -e\n") + R"(again() {
  rm -rf "$1.again"; mkdir "$1.again"; cp "$1/$2" "$1.again/vq.cif"
  awk '/_refln_VQ_refine_code/ {print " _refln_observed_status"; rows = 1; next}
       rows && NF == 8 {print $1, $2, $3, $4, $5, $6, $7, "o"; next} {print}' "$1/vq.fco" > "$1.again/vq.fcf"
  (cd "$1.again" && vqset "$3" cif -nomod > set.log)
}
# Sets columns from..from+len-1 of the ATOM row of an atom.
edit() {
  awk -v a="$1" -v c="$2" -v t="$3" '$1 == a && substr($0, 45, 1) ~ /[RL]/ {
    $0 = substr($0, 1, c - 1) t substr($0, c + length(t)) } {print}' vq.mas > vq.mas.new
  mv vq.mas.new vq.mas
}
)" + "\"" + VQ_SOURCE_DIR + "/tools/example.sh\" ex > example.log\n" + R"(cp -r ex kappa
cd kappa
vqdist THPP > dist.log
printf 'y\ny\na\n' | vqrpt THPP > rpt.log
cd ..
again kappa vq_archive.cif THPP
cd ex
)" + multipole_stage + R"(edit 'F(1)' 19 -X
edit 'N(5)' 19 -Z
edit 'C(10)' 45 L
edit 'C(13)' 19 -X
edit 'C(13)' 45 L
vqfit THPP > multipole.log
cd ..
cp -r ex frames
cd frames
vqdist THPP > dist.log
printf 'y\ny\na\n' | vqrpt THPP > rpt.log
cp vq_archive.cif vq_archive_fit.cif
printf 'y\ny\ny\na\n' | VQ_DATADIR=../slater vqrpt THPP > rpt_slater.log  # the archive is overwritten
cp vq_archive.cif vq_archive_slater.cif
rm vq.cov
cp vq_dis.cif vq_dis_cov.cif
vqdist THPP > dist.log
cd ..
again frames vq_dis.cif THPP
mv frames.again frames.nocov
again frames vq_dis_cov.cif THPP
mv frames.again frames.cov
again frames vq_archive_fit.cif THPP
mv frames.again frames.archive
again frames vq_archive_slater.cif THPP
mv frames.again frames.slater
cp -r )" + VQ_FIXTURES_DIR + R"(/refine/real-nacl/cubic-site-constraint nacl
cd nacl
vqfit NACL > fit.log
cp vq_fit.cif vq_fit.cif.kept
vqdist NACL > dist.log
cp vq_dis.cif vq_dis_cov.cif
rm vq.cov
vqdist NACL > dist.log
cd ..
again nacl vq_dis.cif NACL
mv nacl.again nacl.nocov
again nacl vq_dis_cov.cif NACL
mv nacl.again nacl.cov
)";
    const auto old = fs::current_path();
    fs::current_path(dir_);
    write_file("run.sh", script);
    const vq::ProcessStatus st = vq::run_process("/bin/bash", {"run.sh"}, {"/dev/null", "run.log"});
    fs::current_path(old);
    status_ = st.status;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { ASSERT_EQ(status_, 0) << read_file(dir_ / "run.log"); }

  static inline fs::path dir_;
  static inline int status_ = -1;
};

// An atom of a parameter file: its integers (AX1 AX2 ATOM0 ATOM1 ATOM2 TP
// TBL KAP LMX ...), site factor and the 26 populations (zeros beyond the
// file's level).
struct ParAtomRecord {
  std::vector<int> ints;
  double sof = 0.0;
  std::vector<double> pop;
};

std::map<std::string, ParAtomRecord> par_atoms(const fs::path& path) {
  std::map<std::string, ParAtomRecord> out;
  const std::vector<std::string> l = lines_of(read_file(path));
  int level = 4;
  const std::regex model(R"(^ +\S+ +MODEL +(-?[0-9]+) )");
  const std::regex atom(R"(^([A-Z][a-z]?\([0-9A-Z]+\))((?: +-?[0-9]+){11}) +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ +([0-9.]+) *$)");
  std::smatch m;
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (std::regex_search(l[k], m, model)) level = std::max(0, std::stoi(m[1]));
    if (!std::regex_match(l[k], m, atom)) continue;
    ParAtomRecord a;
    std::istringstream ints(m[2].str());
    for (int v; ints >> v;) a.ints.push_back(v);
    a.sof = std::stod(m[3]);
    const std::size_t count = std::size_t((level + 1) * (level + 1) + 1);
    // The harmonic U line, then the populations.
    std::istringstream pops(l[k + 2] + " " + (k + 3 < l.size() ? l[k + 3] : "") + " " + (k + 4 < l.size() ? l[k + 4] : ""));
    for (double v; a.pop.size() < count && pops >> v;) a.pop.push_back(v);
    a.pop.resize(26, 0.0);
    out[m[1]] = a;
  }
  return out;
}

// (l, m) of population k (0 Pv, 1 P00, 2 P11, 3 P1-1, 4 P10, then Pl0,
// Pl1, Pl-1, ...).
std::pair<int, int> level_of(std::size_t k) {
  if (k <= 1) return {0, 0};
  if (k <= 4) return {1, k == 2 ? 1 : k == 3 ? -1 : 0};
  int l = 2;
  while (std::size_t((l + 1) * (l + 1)) < k) ++l;
  const int c = int(k) - 1 - l * l;
  return {l, c == 0 ? 0 : ((c + 1) / 2) * (c % 2 == 1 ? 1 : -1)};
}

// The sign of y_lm when local axis `axis` (1 x, 2 y, 3 z) is reversed, from
// the polynomial itself: y_lm evaluated at a point and at its mirror image
// (the real spherical harmonics as Legendre functions times cos or sin of
// |m| phi, independently of the suite's tables).
int mirror_sign(int axis, int l, int m) {
  const vq::Vec3 p{0.31, -0.47, 0.83};
  auto y = [&](const vq::Vec3& q) {
    const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double phi = std::atan2(q[1], q[0]);
    const double t = m > 0 ? std::cos(m * phi) : m < 0 ? std::sin(-m * phi) : 1.0;
    return std::assoc_legendre(unsigned(l), unsigned(std::abs(m)), q[2] / r) * t;
  };
  vq::Vec3 q = p;
  q[std::size_t(axis - 1)] = -q[std::size_t(axis - 1)];
  const double a = y(p), b = y(q);
  EXPECT_NEAR(std::abs(a), std::abs(b), 1e-12);
  return a * b > 0 ? 1 : -1;
}

// The populations of a CIF's multipole loop as the toolbox writes them:
// per label, the 26 values with the unit of their last digit.
std::map<std::string, std::vector<std::pair<double, double>>> cif_populations(const std::string& cif) {
  std::map<std::string, std::vector<std::pair<double, double>>> out;
  const std::vector<std::string> l = lines_of(cif);
  std::size_t k = 0;
  while (k < l.size() && l[k].find("_atom_rho_multipole_atom_label") == std::string::npos) ++k;
  while (k < l.size() && l[k].find_first_not_of(' ') != std::string::npos && l[k][l[k].find_first_not_of(' ')] == '_') ++k;
  std::string label;
  for (; k < l.size(); ++k) {
    std::istringstream in(l[k]);
    std::string word;
    bool end = false;
    while (in >> word) {
      if (word == "loop_" || word[0] == '_' || word[0] == '#') {
        end = true;
        break;
      }
      if (std::isalpha(static_cast<unsigned char>(word[0]))) {
        label = word;
        continue;
      }
      auto& values = out[label];
      if (values.size() >= 26) continue;  // kappas and radial functions
      if (word == "?") {
        values.push_back({0.0, -1.0});
        continue;
      }
      const std::string v = word.substr(0, word.find('('));
      const std::size_t point = v.find('.');
      values.push_back({std::stod(v), std::pow(10.0, -double(point == std::string::npos ? 0 : v.size() - point - 1))});
    }
    if (end) break;
  }
  return out;
}

// vqeval's density at points (Cartesian, A) of the model in dir.
std::vector<double> densities(const fs::path& dir, const std::string& id, const std::vector<vq::Vec3>& points) {
  const std::string mas = read_file(dir / "vq.mas");
  const std::size_t b = mas.find("   MODULE VQEVAL\n"), e = mas.find("   END VQEVAL\n");
  EXPECT_NE(b, std::string::npos);
  std::string section = "   MODULE VQEVAL\nPROPERTY *rho\n";
  for (const vq::Vec3& p : points) {
    char line[96];
    std::snprintf(line, sizeof line, "POINT    %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    section += line;
  }
  const fs::path work = dir.string() + ".eval";
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& f : fs::directory_iterator(dir)) fs::copy_file(f.path(), work / f.path().filename());
  write_file(work / "vq.mas", mas.substr(0, b) + section + mas.substr(e));
  EnvGuard data("VQ_DATADIR", VQ_TEST_DATADIR);
  const auto old = fs::current_path();
  fs::current_path(work);
  const RunResult r = WorkDir::run("vqeval", {id});
  fs::current_path(old);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<double> v;
  for (const std::string& l : lines_of(read_file(work / "vq_eval.out")))
    if (l.rfind(" Property       :", 0) == 0) v.push_back(std::stod(l.substr(17)));
  return v;
}

// Points 0.41 A from every atom of the model in dir, in eight directions
// (the Cartesian positions of vqeval's listing of the model).
std::vector<vq::Vec3> points_near_atoms(const fs::path& dir, const std::string& id) {
  densities(dir, id, {{0.0, 0.0, 0.0}});
  std::vector<vq::Vec3> atoms;
  const std::regex row(R"(^ +[0-9]+ [A-Za-z]+\([0-9A-Za-z]+\) +(?:-?[0-9.]+ +){3}(-?[0-9.]+) +(-?[0-9.]+) +(-?[0-9.]+)$)");
  std::smatch m;
  for (const std::string& l : lines_of(read_file(dir.string() + ".eval/vq_eval.out")))
    if (std::regex_match(l, m, row)) atoms.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
  std::vector<vq::Vec3> p;
  for (const vq::Vec3& a : atoms)
    for (vq::Vec3 d : std::vector<vq::Vec3>{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
                                            {0.57, -0.57, 0.59}, {-0.6, 0.5, -0.62}}) {
      const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      p.push_back({a[0] + 0.41 * d[0] / n, a[1] + 0.41 * d[1] / n, a[2] + 0.41 * d[2] / n});
    }
  return p;
}

// The model set up again holds the refined one: the same site factors (the
// parameter file's), the populations of vq.res (those odd in the reversed
// axis of a left-handed frame negated), the first axis and its sign as
// the CIF gives them, a right-handed frame; to 1e-6 when exact, else to the
// CIF's digits.
void same_model(const fs::path& refined, const fs::path& again, const std::string& cif_name, bool exact) {
  const auto res = par_atoms(refined / "vq.res"), inp = par_atoms(again / "vq.inp");
  const auto cif = cif_populations(read_file(again / "vq.cif"));
  ASSERT_FALSE(res.empty());
  ASSERT_EQ(inp.size(), res.size()) << cif_name;
  for (const auto& [label, r] : res) {
    SCOPED_TRACE(cif_name + " " + label);
    ASSERT_TRUE(inp.count(label));
    const ParAtomRecord& a = inp.at(label);
    EXPECT_NEAR(a.sof, r.sof, 1e-9);
    const bool left = r.ints[2] < 0;
    const int ax1 = left ? -r.ints[0] : r.ints[0];
    EXPECT_EQ(a.ints[0], ax1);   // AX1 with the CIF's sign
    EXPECT_EQ(a.ints[1], r.ints[1]);
    EXPECT_GT(a.ints[2], 0);     // right-handed
    const auto& written = cif.at(label);
    for (std::size_t k = 0; k < 26; ++k) {
      const auto [l, m] = level_of(k);
      if (l > a.ints[8] && written[k].second < 0) continue;  // not given ("?")
      const int sign = left ? mirror_sign(std::abs(r.ints[0]), l, m) : 1;
      const double want = sign * r.pop[k];
      if (exact) {
        EXPECT_NEAR(a.pop[k], want, 1e-6) << k;
      } else {
        ASSERT_GE(written[k].second, 0.0) << k;
        EXPECT_NEAR(written[k].first, want / r.sof, 0.5 * written[k].second + 1e-9) << k;
        EXPECT_NEAR(a.pop[k], written[k].first * r.sof, 1e-6) << k;
      }
    }
  }
}

void same_density(const fs::path& refined, const fs::path& again, const std::string& id) {
  const std::vector<vq::Vec3> p = points_near_atoms(refined, id);
  ASSERT_GT(p.size(), 10u);
  const std::vector<double> a = densities(refined, id, p), b = densities(again, id, p);
  ASSERT_EQ(a.size(), p.size());
  ASSERT_EQ(b.size(), p.size());
  for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(b[k], a[k], 2e-6) << "point " << k;
}

TEST_F(ModelRoundTrip, ReversedAndLeftHandedFrames) {
  const fs::path refined = dir_ / "ex";
  const std::string dis = read_file(dir_ / "frames" / "vq_dis.cif");
  // The first axis with its sign; a left-handed frame as the right-handed
  // one with that axis reversed.
  for (const char* row : {"\nF(1)       C(1)        -X          F(1)        C(2)        Y\n",
                          "\nN(5)       C(13)       -Z          N(5)        C(4)        X\n",
                          "\nC(10)      C(11)       -Z          C(10)       C(9)        X\n",
                          "\nC(13)      N(5)        X           C(13)       C(4)        Y\n"})
    EXPECT_TRUE(contains(dis, row)) << row << dis;
  same_model(refined, dir_ / "frames.nocov", "vq_dis.cif", true);
  same_density(refined, dir_ / "frames.nocov", "THPP");
  same_model(refined, dir_ / "frames.cov", "vq_dis.cif with vq.cov", false);
  // The archive: the multipole loop from vq_fit.cif, the axes from
  // vq_dis.cif, the dummy atom DUM0 of the axes of N(3) and C(3) among the
  // atom sites of vq_fit.cif.
  const std::string archive = read_file(dir_ / "frames" / "vq_archive_fit.cif");
  EXPECT_TRUE(std::regex_search(archive, std::regex("\nDUM0 +\\. +[-0-9.]+ +[-0-9.]+ +[-0-9.]+ +\\? +\\. +0 +[0-9]+\n")))
      << archive;
  same_model(refined, dir_ / "frames.archive", "vq_archive.cif", false);
  // Asked for with the Slater functions, the multipole loop comes whole
  // from vq_dis.cif, the one source that gives them.
  const std::string slater = read_file(dir_ / "frames" / "vq_archive_slater.cif");
  EXPECT_TRUE(contains(slater, "_atom_rho_multipole_radial_slater_zeta4")) << slater;
  EXPECT_FALSE(contains(read_file(dir_ / "frames" / "rpt_slater.log"), "left out")) << read_file(dir_ / "frames" / "rpt_slater.log");
  same_model(refined, dir_ / "frames.slater", "vq_archive.cif with Slater functions", false);
}

TEST_F(ModelRoundTrip, SitesOfSymmetryM3m) {
  const fs::path refined = dir_ / "nacl";
  same_model(refined, dir_ / "nacl.nocov", "vq_dis.cif", true);
  same_density(refined, dir_ / "nacl.nocov", "NACL");
  same_model(refined, dir_ / "nacl.cov", "vq_dis.cif with vq.cov", false);
  for (const auto& [label, a] : par_atoms(dir_ / "nacl.nocov" / "vq.inp")) EXPECT_EQ(a.sof, 0.0208) << label;
}

TEST_F(ModelRoundTrip, KappaStageThroughTheArchive) {
  // vq_fit.cif gives Pv and P00 of every atom and no level beyond the
  // model's; the archive's loop comes from it.
  const std::string fit = read_file(dir_ / "kappa" / "vq_fit.cif");
  EXPECT_TRUE(std::regex_search(fit, std::regex("\nF\\(1\\) [0-9.]+\\([0-9]+\\) 0\n\\? \\? \\?\n"))) << fit;
  same_model(dir_ / "kappa", dir_ / "kappa.again", "vq_archive.cif", false);
  for (const auto& [label, a] : par_atoms(dir_ / "kappa.again" / "vq.inp")) EXPECT_EQ(a.ints[8], 0) << label;
}

}  // namespace
