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
#include "companions_fixture.hpp"

namespace {

using namespace vqtest;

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
cp vq.res vq.inp
sed -i -E 's/^SELECT  \*model 0 /SELECT  *model 3 /' vq.mas
awk 'NR == FNR { keys[$1] = substr($0, 47); next }
     /^KEY     XYZ/ { inkey = 1; print; next }
     /^END KEY/ { inkey = 0 }
     inkey && ($1 in keys) && $1 !~ /^(N\(3\)|C\(3\)|C\(7A\)|C\(7B\)|KAPPA|EXTCN|OVTHP|SCALE)$/ {
       $0 = substr($0, 1, 46) keys[$1]
     }
     { print }' key.table vq.mas > vq.mas.new
mv vq.mas.new vq.mas
vqfit THPP > multipole.log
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

}  // namespace
