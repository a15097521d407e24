// Test fixture of the wavefunction programs: a fresh working directory, the
// fixtures, the committed Gauss-Hermite reference and a runner for the
// built programs.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/bad_input_table.hpp"
#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "common/fortran_format.hpp"
#include "../common/text_lines.hpp"

namespace wavetest {

class WorkDir : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    vq::common().verbose = -1;
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
    ::unsetenv("VQ_VERBOSE_LEVEL");
  }

  static std::string fixture(const std::string& name) {
    return std::string(VQ_FIXTURES_DIR) + "/wavefunction/" + name;
  }
  static void copy_fixture(const std::string& name, const std::string& as = "") {
    std::filesystem::copy_file(fixture(name), as.empty() ? name : as,
                               std::filesystem::copy_options::overwrite_existing);
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static std::vector<std::string> lines(const std::string& text) { return vqtest::lines(text); }
  static bool has_line(const std::string& text, const std::string& line) { return vqtest::has_line(text, line); }

  // Lines of the committed numpy reference that start with key, split into words.
  static std::vector<std::vector<std::string>> reference(const std::string& key) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/wavefunction/fourier_reference.txt");
    for (std::string l; std::getline(in, l);) {
      std::istringstream w(l);
      std::vector<std::string> words;
      for (std::string x; w >> x;) words.push_back(x);
      if (!words.empty() && words[0] == key) out.push_back(words);
    }
    return out;
  }

  // A master file holding the VQWAV section lines.
  static void master(const std::vector<std::string>& section) {
    std::string text = "TITLE wavefunction test\n   MODULE VQWAV\n";
    for (const auto& l : section) text += l + "\n";
    text += "   END  VQWAV\n";
    put("vq.mas", text);
  }

  // The records of a formatted table (vq_wana.dat, vq_wnum.dat) by h k l:
  // F, A, B and sin(theta)/lambda.
  using Table = std::map<std::array<int, 3>, std::array<double, 4>>;
  static Table table(const std::string& file) {
    Table t;
    const auto v = lines(get(file));
    for (std::size_t i = 2; i < v.size(); ++i) {
      std::istringstream in(v[i]);
      long n;
      std::array<int, 3> h;
      std::array<double, 4> x;
      in >> n >> h[0] >> h[1] >> h[2] >> x[0] >> x[1] >> x[2] >> x[3];
      t[h] = x;
    }
    return t;
  }

  // A wavefunction of the Gauss-Hermite reference into the working
  // directory: a fixture, or h2o_1e150.wfn and h2o_1e200.wfn, h2o.wfn with
  // the exponent of its first primitive raised to 1e150 and 1e200.
  static void put_wavefunction(const std::string& name) {
    const std::size_t tight = name.find("_1e");
    if (tight == std::string::npos) return copy_fixture(name);
    const std::string power = name.substr(tight + 3, name.size() - tight - 7);
    put(name, vqtest::replaced(get(fixture("h2o.wfn")), " 5.4846717E+03", " 1.000000E+" + power));
  }

  // Runs a built program of the suite; its screen output goes to screen.txt.
  int run(const std::string& program, const std::vector<std::string>& args = {}) {
    const vqtest::RunResult r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/" + program, args);
    put("screen.txt", r.out);
    return r.status;
  }
};

// text with every what replaced by by (a failure when what is not there).
inline std::string replaced_all(std::string text, const std::string& what, const std::string& by) {
  EXPECT_NE(text.find(what), std::string::npos) << what;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
  return text;
}

// A small AIMPAC file in the fixed columns of the form.
struct WfnCentre {
  std::string name;
  int number;
  double x, y, z, charge;
};
struct WfnOrbital {
  double occupation, energy;
  std::vector<double> coef;
};
inline std::string aimpac_text(const std::vector<WfnCentre>& centres, const std::vector<int>& centre_of,
                               const std::vector<int>& types, const std::vector<double>& exponents,
                               const std::vector<WfnOrbital>& orbitals) {
  namespace ff = vq::ff;
  std::string t = "test molecule\n";
  t += ff::format("(a,i15,a,i7,a,i9,a)", "GAUSSIAN", int(orbitals.size()), " MOL ORBITALS", int(types.size()),
                  " PRIMITIVES", int(centres.size()), " NUCLEI") + "\n";
  for (const auto& c : centres)
    t += ff::format("(2x,a6,'    (CENTRE',i3,') ',3f12.8,'  CHARGE =',f5.1)", c.name, c.number, c.x, c.y, c.z,
                    c.charge) + "\n";
  for (const auto& r : ff::records("(20('CENTRE ASSIGNMENTS  ',20i3/))", centre_of)) t += r + "\n";
  for (const auto& r : ff::records("(20('TYPE ASSIGNMENTS    ',20i3/))", types)) t += r + "\n";
  for (const auto& r : ff::records("(20('EXPONENTS ',5e14.7/))", exponents)) t += r + "\n";
  int k = 0;
  for (const auto& o : orbitals) {
    t += ff::format("('MO',i4,21x,'OCC NO =',f12.8,' ORB. ENERGY = ',f12.8)", ++k, o.occupation, o.energy) + "\n";
    for (const auto& r : ff::records("(5e16.8)", o.coef)) t += r + "\n";
  }
  t += "END DATA\n";
  t += ff::format("(a17,f20.12,a18,f13.8)", "RHF      ENERGY =", -1.0, "   VIRIAL(-V/T)  =", 2.0) + "\n";
  return t;
}

// The reference shells of cctbx (make_shell_reference.py): one list of
// indices, each the member of its Friedel pair with the first non-zero
// index positive, per cell of every lattice.
struct ReferenceShell {
  std::string name;
  std::array<double, 6> cell{};
  double smin = 0.0, smax = 0.0;
  std::size_t count = 0;  // as the case line gives it
  std::set<std::array<int, 3>> hkl;
};

inline std::vector<ReferenceShell> reference_shells() {
  std::vector<ReferenceShell> out;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/wavefunction/shell_reference.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    if (line.rfind("case ", 0) == 0) {
      std::string word;
      ReferenceShell r;
      w >> word >> r.name;
      for (double& c : r.cell) w >> c;
      w >> r.smin >> r.smax >> r.count;
      out.push_back(r);
      continue;
    }
    std::array<int, 3> h{};
    w >> h[0] >> h[1] >> h[2];
    out.back().hkl.insert(h);
  }
  return out;
}

}  // namespace wavetest
