// The Avogadro crystal corpus (libavogadro-data): every file is read, and cell
// constants, atom labels and coordinates agree with gemmi's reading of the
// same files (tests/ciftbx/avogadro_reference.txt, made by
// make_avogadro_reference.py).  Files gemmi rejects must be rejected here too,
// with the line of the error recorded.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cif_test_util.hpp"

using namespace vq::cif;

namespace {

// The final slash is needed, because the file names of the reference are appended directly.
const std::string root = "/usr/share/avogadro2/crystals/";

// One number of the reference. An su of -1 means that none was given, the same value that
// expect_number puts in s before it calls numd_.
struct Num {
  bool present = false;
  double value = 0, su = -1;
};

// Takes one word from the stream for a missing number ("-") and two otherwise, the value and its
// su. Thus "0.25 -1" is 0.25 without an su. The writer of the reference must keep to this, or all
// later numbers on the line shift.
Num parse_num(std::istringstream& in) {
  std::string v;
  in >> v;
  Num n;
  if (v == "-") return n;
  n.present = true;
  n.value = std::stod(v);
  in >> v;
  n.su = std::stod(v);
  return n;
}

void expect_number(const std::string& name, const Num& want, const std::string& where) {
  double v = 0, s = -1;
  const bool ok = numd_(name, v, s);
  EXPECT_EQ(ok, want.present) << where << " " << name;
  if (!ok || !want.present) return;
  // The tolerance is relative, so a reference value of 0 must be met exactly. For 5.43 it is
  // 5.43e-15, about six steps of a double.
  EXPECT_NEAR(v, want.value, std::fabs(want.value) * 1e-15) << where << " " << name;
  if (want.su < 0) {
    // numd_ must leave s at -1 when the item carries no su.
    EXPECT_EQ(s, -1) << where << " " << name;
  } else {
    EXPECT_NEAR(s, want.su, want.su * 1e-12) << where << " " << name;
  }
}

}  // namespace

using ciftbx_Corpus = cift::Toolbox;

TEST_F(ciftbx_Corpus, AvogadroCrystalsAgreeWithGemmi) {
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "libavogadro-data is not installed (" << root << ")";
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/ciftbx/avogadro_reference.txt");
  ASSERT_TRUE(ref) << "reference file missing";
  init_(1, 2, 3, 0);
  std::string line, file;
  int files = 0, blocks = 0, atoms = 0, rejected = 0;
  // The ATOM lines of the current block, held back until the next BLOCK or FILE line or the end of
  // the reference.
  std::vector<std::string> pendingAtoms;
  auto check_atoms = [&]() {
    // A block without atoms must leave here, since loop_ below would otherwise be asked with no
    // atom site read.
    if (pendingAtoms.empty()) return;
    for (const auto& a : pendingAtoms) {
      std::istringstream in(a);
      std::string tag, label;
      in >> tag >> label;
      std::string got;
      if (label == "?" || label == ".") {
        EXPECT_FALSE(char_("_atom_site_label", got)) << file;  // a null label
      } else {
        ASSERT_TRUE(char_("_atom_site_label", got)) << file;
        EXPECT_EQ(got, label) << file;
      }
      // The declarators are evaluated from left to right, so x, y and z take their words in that
      // order. As arguments of one call they would have no fixed order.
      const Num x = parse_num(in), y = parse_num(in), z = parse_num(in);
      expect_number("_atom_site_fract_x", x, file + " " + label);
      expect_number("_atom_site_fract_y", y, file + " " + label);
      expect_number("_atom_site_fract_z", z, file + " " + label);
      ++atoms;
    }
    // After the last expected atom loop_ must report no further row; this catches sites the
    // reference lacks.
    EXPECT_FALSE(loop_()) << file << ": more atom sites than the reference";
    pendingAtoms.clear();
  };
  auto read_every_item = [&]() {
    // Every item of the block can be asked for without an error.
    std::vector<std::string> names;
    std::string n;
    while (name_(n)) names.push_back(n);
    for (const auto& name : names) {
      std::string text;
      // The results are ignored because a null value may rightly give false. Only a recorded error
      // counts.
      test_(name);
      char_(name, text);
      while (text_()) char_(name, text);
    }
    EXPECT_FALSE(lstop_()) << file << ": " << errmess_();
  };
  while (std::getline(ref, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "FILE") {
      // The waiting atoms belong to the block still open, so they are checked before ciftbx_init
      // discards it.
      check_atoms();
      in >> file;
      ciftbx_init();
      init_(1, 2, 3, 0);
      ASSERT_TRUE(ocif_(root + file)) << file;
      ++files;
    } else if (tag == "ERROR") {
      int gemmiLine = 0;
      in >> gemmiLine;
      // The fault may lie in a later block, so the search steps on until an error or the end.
      // data_ can return true for a broken block, hence the test of lstop_.
      while (data_("") && !lstop_()) {
      }
      EXPECT_TRUE(lstop_()) << file << " is malformed (gemmi: line " << gemmiLine << ")";
      EXPECT_GT(errrec_(), 0) << file;
      ++rejected;
    } else if (tag == "BLOCK") {
      check_atoms();
      std::string name;
      in >> name;
      ASSERT_TRUE(data_("")) << file;
      EXPECT_FALSE(lstop_()) << file << ": " << errmess_() << " line " << errrec_();
      EXPECT_EQ(bloc_(), name) << file;
      ++blocks;
    } else if (tag == "CELL") {
      for (const char* item : {"_cell_length_a", "_cell_length_b", "_cell_length_c", "_cell_angle_alpha",
                               "_cell_angle_beta", "_cell_angle_gamma"})
        expect_number(item, parse_num(in), file);
    } else if (tag == "ATOM") {
      pendingAtoms.push_back(line);
    }
    if (tag == "FILE" || tag == "BLOCK") continue;
  }
  // No further line follows the last block to set off its check.
  check_atoms();
  EXPECT_EQ(files, 510);
  EXPECT_GT(atoms, 1000);
  EXPECT_EQ(rejected, 4);
  // A last pass: every block of every file, every item.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".cif") continue;
    ciftbx_init();
    init_(1, 2, 3, 0);
    file = e.path().string();
    // The loop below leaves a malformed file at its error without a failure, so the rejected files
    // pass here.
    ASSERT_TRUE(ocif_(file));
    while (data_("") && !lstop_()) read_every_item();
    ciftbx_init();
  }
  (void)blocks;
}
