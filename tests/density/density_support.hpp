// Shared set-up of the density-model tests: a small model allocated without
// a master file, a listing channel, and scattering tables filled from the
// shipped databank with the occupations its own orbital lines give.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/blkdat.hpp"
#include "common/defSZ.hpp"
#include "common/obank.hpp"
#include "common/units.hpp"
#include "density/databank.hpp"
#include "density/init.hpp"
#include "density/misc.hpp"

namespace dens_test {

using namespace vq::density;

inline std::string bank_path() {
  const char* d = std::getenv("VQ_DATADIR");
  return std::string(d ? d : VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR";
}

// The orbital line of an element in the shipped databank: label, occupation
// (negative = valence), number of functions, repeated.
inline std::vector<std::pair<std::string, int>> bank_occupations(const std::string& symbol) {
  std::ifstream in(bank_path());
  std::string sym = symbol;
  sym.resize(4, ' ');
  std::vector<std::pair<std::string, int>> occ;
  for (std::string line; std::getline(in, line);) {
    if (line.find('!') != std::string::npos || line.find(':') == std::string::npos) continue;
    if (line.substr(0, 4) != sym) continue;
    // SPH line, SZ line and orbital line; '=' continues a line on the next.
    auto logical = [&] {
      std::string l;
      std::getline(in, l);
      for (std::size_t eq; (eq = l.find('=')) != std::string::npos;) {
        std::string more;
        std::getline(in, more);
        l = l.substr(0, eq) + " " + more;
      }
      return l;
    };
    logical();
    logical();
    line = logical();
    std::istringstream is(line);
    std::string lab;
    int o = 0, n = 0;
    while (is >> lab >> o >> n) occ.emplace_back(lab, o);
    break;
  }
  return occ;
}

// All element symbols of the shipped databank, in file order.
inline std::vector<std::string> bank_elements() {
  std::ifstream in(bank_path());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.find('!') != std::string::npos) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon > 5) continue;
    std::istringstream is(line.substr(0, colon));
    std::string s;
    is >> s;
    out.push_back(s);
  }
  return out;
}

// A model of nat atoms and ntb tables, allocated as start-up does, with the
// factorials filled; the listing on channel 8 in the current directory.
inline void small_model(Model& m, int nat = 8, int ntb = 2) {
  PrePass p;
  p.nat = nat;
  p.napl = 4;
  p.nzz = 4;
  p.ntb = ntb;
  p.nov = 10;
  p.eval = {10, 10};
  vqinit(m, [p](int) { return p; });
  factal(m.factor);
  m.io = 8;
  if (!vq::units().is_open(8)) {
    vq::OpenOptions o;
    ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
  }
}

// Scattering table t of element `symbol` with the databank's own occupations.
inline void set_table(Model& m, int t, const std::string& symbol) {
  for (const auto& [lab, o] : bank_occupations(symbol))
    for (int k = 0; k < 18; ++k)
      if (vq::orbital_labels[std::size_t(k)] == lab) m.wavef.orbocc(k + 1, t) = o;
}

// Reads the databank entries of every table whose atoms are labelled with
// their element, builds the per-order matrices and converts the deformation
// exponents as the model reading does.
inline void load_tables(Model& m, int ntab) {
  m.wavef.ntab = ntab;
  int bank = 30, status = 0;
  std::string name = "CR";
  vq::obank(bank, name, status);
  ASSERT_EQ(status, 0) << name;
  rdwfn(m, bank);
  m.newdensitymatrix.allocatenewdensitymatrix(ntab, NBMAX, kLmaxModel);
  for (int t = 1; t <= ntab; ++t)
    for (int l = 0; l <= kLmaxModel; ++l) newpmat(m, t, l);
  for (int t = 1; t <= ntab; ++t)
    for (int l = 0; l <= kLmaxModel; ++l) m.multipoles.zeta(l, t) /= 0.529177249;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const int t = m.tables.isftb(i);
    m.multipoles.pc(i) = m.wavef.ntotel(t) - m.wavef.nvalel(t);
  }
}

// A fresh temporary working directory for each test.
class InTempDir : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqdens2.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    reset();
  }
  // Closes every channel and puts the common records back to their start.
  static void reset() {
    vq::units().close_all();
    vq::Common& c = vq::common();
    c.mf = {};
    c.oc = {};
    c.file = {};
    c.au = {};
    c.ff = {};
    c.pario = {};
    c.eval_size = {};
    c.verbose = 0;
  }
  void TearDown() override {
    vq::units().close_all();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string listing() {
    vq::units().close(8);
    std::ifstream in("vq_eval.out");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path old_, dir_;
};

// The water fixture read as the properties program reads it (start-up and
// model reading in the current directory, screen output swallowed).
inline void load_water(Model& m) {
  const std::filesystem::path dir = std::filesystem::path(VQ_FIXTURES_DIR) / "density" / "water";
  for (const char* f : {"vq.mas", "vq.inp"})
    std::filesystem::copy_file(dir / f, f, std::filesystem::copy_options::overwrite_existing);
  m.io = 8;
  m.files = {51, 0};
  m.zprog = "V Q E V A L";
  if (!vq::units().is_open(8)) {
    vq::OpenOptions o;
    ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
  }
  testing::internal::CaptureStdout();
  vqinit(m);
  init(m);
  testing::internal::GetCapturedStdout();
}

// One hydrogen atom per position, spherical and neutral (the 1s density).
inline void hydrogens(Model& m, const std::vector<std::array<double, 3>>& pos) {
  small_model(m, int(pos.size()) + 1, 1);
  m.atoms.natoms = int(pos.size());
  m.vqaply1.nasym = m.atoms.natoms;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    m.labels.atlab(i) = "H(" + std::to_string(i) + ")";
    m.tables.isftb(i) = 1;
    m.atoms.xa(i) = pos[std::size_t(i - 1)][0];
    m.atoms.ya(i) = pos[std::size_t(i - 1)][1];
    m.atoms.za(i) = pos[std::size_t(i - 1)][2];
  }
  set_table(m, 1, "H");
  load_tables(m, 1);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    m.multipoles.pv(i) = 1.0;
    m.multipoles.kappa(i, 1) = 1.0;
    m.multipoles.lmax(i) = 0;
  }
}

}  // namespace dens_test
