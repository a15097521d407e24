// The guide's first stage (the set-up's template as it stands, the scale
// factor alone refined) on a structure of 1458 atoms: a 3 x 3 x 9 supercell
// of thpp (P2_1/n keeps its operators: with odd multiples each is one of
// the crystal's), whose data are thpp's reflections at the supercell's
// indices 3h 3k 9l, where F is 81 times thpp's.  The KEY table keys some 86
// 000 parameters; the run refines one.  It ends as the stage of thpp's own
// cell does: the same R factor, the scale factor 81 times smaller.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::array<int, 3> cells = {3, 3, 9};

// thpp.ins with its atoms repeated in the n1 x n2 x n3 supercell (names by
// element and count, as SHELX's four characters allow), and thpp.hkl at the
// supercell's indices.
void write_supercell(const fs::path& ins, const fs::path& hkl) {
  const int n = cells[0] * cells[1] * cells[2];
  std::vector<std::string> lines;
  {
    std::string line, joined;
    std::istringstream in(vqtest::read_text(ins.string()));
    while (std::getline(in, line)) {
      joined += line;
      if (!joined.empty() && joined.back() == '=') {
        joined.pop_back();
        joined += ' ';
        continue;
      }
      lines.push_back(joined);
      joined.clear();
    }
  }
  const std::regex atom(R"(^([A-Za-z]+)\d\w*\s+\d+\s+\S+\s+\S+\s+\S+\s+\S+)");
  std::string head, body_text;
  std::vector<std::string> body;  // atom and PART lines in order
  for (const std::string& l : lines) {
    const auto w = vqtest::words_of(l);
    if (w.empty()) continue;
    std::string key = w[0];
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (key == "HKLF" || key == "END" || key == "EXYZ") continue;
    if (key == "CELL") {
      char text[128];
      std::snprintf(text, sizeof text, "CELL %s %.4f %.4f %.4f %s %s %s\n", w[1].c_str(), std::stod(w[2]) * cells[0],
                    std::stod(w[3]) * cells[1], std::stod(w[4]) * cells[2], w[5].c_str(), w[6].c_str(), w[7].c_str());
      head += text;
    } else if (key == "UNIT") {
      head += "UNIT";
      for (std::size_t i = 1; i < w.size(); ++i) head += " " + std::to_string(std::stoi(w[i]) * n);
      head += "\n";
    } else if (key == "PART" || (std::regex_search(l, atom) && key != "FVAR" && key != "ZERR" && key != "SFAC")) {
      body.push_back(l);
    } else {
      head += l + "\n";
    }
  }
  std::map<char, int> count;
  std::string atoms;
  for (int a = 0; a < cells[0]; ++a)
    for (int b = 0; b < cells[1]; ++b)
      for (int c = 0; c < cells[2]; ++c)
        for (const std::string& l : body) {
          const auto w = vqtest::words_of(l);
          if (w[0] == "PART") {
            atoms += l + "\n";
            continue;
          }
          const char el = char(std::toupper(static_cast<unsigned char>(w[0][0])));
          char text[256];
          std::snprintf(text, sizeof text, "%c%03d %s %9.6f %9.6f %9.6f", el, ++count[el], w[1].c_str(),
                        (std::stod(w[2]) + a) / cells[0], (std::stod(w[3]) + b) / cells[1],
                        (std::stod(w[4]) + c) / cells[2]);
          atoms += text;
          for (std::size_t i = 5; i < w.size(); ++i) atoms += " " + w[i];
          atoms += "\n";
        }
  vqtest::write_text("shelx.ins", head + atoms + "HKLF 4\nEND\n");
  std::string out;
  for (const std::string& l : vqtest::lines_of(vqtest::read_text(hkl.string()))) {
    if (l.size() < 12) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%4d%4d%4d", std::stoi(l.substr(0, 4)) * cells[0],
                  std::stoi(l.substr(4, 4)) * cells[1], std::stoi(l.substr(8, 4)) * cells[2]);
    out += text + l.substr(12) + "\n";
  }
  vqtest::write_text("shelx.hkl", out);
}

struct Stage {
  std::string console;
  double r = -1.0, scale = 0.0;
  int nov = 0, atoms = 0;
};

// vqseteng, then vqfit on the set-up as it stands (cycle -10).
Stage first_stage() {
  Stage s;
  const auto set = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"THPP", "shelx"});
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_NE(vqtest::read_text("vq.mas").find("SELECT  cycle -10"), std::string::npos);
  const auto fit = vqtest::run_program(vqtest::vqfit_program(), {"THPP"});
  EXPECT_EQ(fit.status, 0) << fit.out;
  s.console = fit.out;
  std::smatch m;
  if (std::regex_search(fit.out, m, std::regex(R"(\n Final R-Factor +(\d+\.\d\d)%)"))) s.r = std::stod(m[1].str());
  if (std::regex_search(fit.out, m, std::regex(R"(NOV +(\d+))"))) s.nov = std::stoi(m[1].str());
  const vqtest::ParFile res = vqtest::read_parfile("vq.res");
  s.scale = res.v.at("1/SCALE");
  s.atoms = res.usage[0];
  return s;
}

class LongSupercell : public vqtest::ScratchDir {};

}  // namespace

TEST_F(LongSupercell, GuideFirstStageOnFifteenHundredAtoms) {
  const fs::path thpp = fs::path(VQ_FIXTURES_DIR) / "thpp";
  fs::create_directory("cell");
  fs::current_path("cell");
  fs::copy_file(thpp / "thpp.ins", "shelx.ins");
  fs::copy_file(thpp / "thpp.hkl", "shelx.hkl");
  const Stage cell = first_stage();
  fs::current_path("..");

  fs::create_directory("super");
  fs::current_path("super");
  write_supercell(thpp / "thpp.ins", thpp / "thpp.hkl");
  const Stage super = first_stage();
  fs::current_path("..");

  EXPECT_EQ(super.atoms, 81 * cell.atoms);
  EXPECT_EQ(super.atoms, 1458);
  EXPECT_GT(super.nov, 80000);  // every key of the template's KEY table
  ASSERT_GT(cell.r, 0.0) << cell.console;
  EXPECT_EQ(super.r, cell.r) << super.console;
  EXPECT_NEAR(super.scale * 81.0, cell.scale, 1e-5 * cell.scale);
}
