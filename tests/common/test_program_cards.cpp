// The master file and the parameter file are read by the same rules in every
// program that reads them: a card in lower case reads as in upper case; a
// line longer than the parsed line takes (255 characters, 80 items), in
// vq.mas or in an INCLUDE file, stops the run naming the file and the line
// (an option past column 255 was dropped without a word); a value of the
// parameter file that does not fit the field a writer of the suite gives it
// stops the run naming the file, the line, the atom and the value (vqdist
// and vqplist wrote it as asterisks, status 0).  Each program runs on one of
// the suite's small fixtures.
#include "bad_input_table.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string fixture(const std::string& path) {
  std::ifstream in(std::string(VQ_FIXTURES_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A program with the good inputs of its table (the messages of a stop are
// looked for on the screen), and the parameter file it reads ("" for none).
struct Reader {
  vqtest::ProgramRun run;
  std::string parfile;
  bool kappas = true;  // reads the kappa sets of the parameter file
};

std::vector<Reader> readers() {
  const std::string thpp = "geometry/thpp/", rsd = "maps/rsd/thpp/", fit = "bad/fit/";
  const std::string mas = fixture(thpp + "vq.mas"), res = fixture(thpp + "vq.res");
  const std::string rsd_in[] = {fixture(rsd + "vq.mas"), fixture(rsd + "vq.fou"), fixture(rsd + "vq.res")};
  return {
      {{"vqfit",
        {"FULL"},
        {{"vq.mas", fixture(fit + "vq.mas")}, {"vq.inp", fixture(fit + "vq.inp")}, {"vq.hkl", fixture(fit + "vq.hkl")}},
        {"vq_fit.out"},
        {}},
       "vq.inp"},
      {{"vqdist", {"THPP"}, {{"vq.mas", mas}, {"vq.res", res}, {"vq.cov", fixture(thpp + "vq.cov")}}, {"vq_dis.out"},
        {}},
       "vq.res"},
      {{"vqeval", {}, {{"vq.mas", mas}, {"vq.res", res}}, {"vq_eval.out"}, {}}, "vq.res"},
      {{"vqbas", {"vqbas.out"}, {{"vq.mas", mas}, {"vq.res", res}}, {"vqbas.out"}, {}}, "vq.res"},
      {{"vqrsd", {"THPP"}, {{"vq.mas", rsd_in[0]}, {"vq.fou", rsd_in[1]}, {"vq.res", rsd_in[2]}}, {"vq_rsd.out"},
        {}},
       "vq.res"},
      {{"vqmaps", {}, {{"vq.mas", rsd_in[0]}, {"vq.fou", rsd_in[1]}, {"vq.res", rsd_in[2]}}, {"vq_maps.out"},
        {}},
       "vq.res"},
      // vqwgts takes only the counts of the parameter file's header (and the
      // files of the refinement that wrote vq.fco).
      {{"vqwgts",
        {},
        {{"vq.mas", fixture("companions/thpp/vq.mas")}, {"vq.fco", fixture("companions/thpp/vq.fco")},
         {"vq.res", fixture("companions/thpp/vq.res")}, {"vq_fit.cif", fixture("companions/thpp/vq_fit.cif")}},
        {},
        {}},
       ""},
      // vqplist's listing is its result: a failed run completes it with the
      // reason of its stop.
      {{"vqplist", {}, {{"vq.res", res}}, {"vq_plist.out"}, {}}, "vq.res", false},
  };
}

class ProgramCards : public vqtest::ScratchDir {};

// Lines too long for the parsed line, in vq.mas and in an INCLUDE file: each
// program stops before it writes a result, naming the file and the line.
TEST_F(ProgramCards, LinesLongerThanTheReaderTakesStopNamingTheLine) {
  for (const Reader& r : readers()) {
    if (!r.run.inputs.count("vq.mas")) continue;
    std::vector<std::string> mas = lines_of(r.run.inputs.at("vq.mas"));
    std::size_t t = 0;
    while (t < mas.size() && mas[t].rfind("TITLE", 0) != 0) ++t;
    ASSERT_LT(t, mas.size()) << r.run.program;
    const std::string title = trimmed(mas[t]), n = std::to_string(t + 1);
    auto with = [&](const std::string& line) {
      std::vector<std::string> m = mas;
      m[t] = line;
      return joined(m);
    };
    std::string items;
    for (int i = 0; i < 80; ++i) items += " 0";
    const std::string too_long = " more than the 255 a line of the master file takes";
    vqtest::expect_refused(
        r.run,
        {
            // An option past column 255 was dropped: SELECT cycle 15 ...
            // cycle 3 ran 15 cycles.
            {"a line of 301 characters", {{"vq.mas", with(title + std::string(300 - title.size(), ' ') + "X")}}, {},
             {"vq.mas, line " + n + ": the line holds 301 characters (without its comment)," + too_long}},
            {"a line continued past 255 characters", {{"vq.mas", with(title + " \\\n" + std::string(250, 'x'))}}, {},
             {"vq.mas, lines " + n + " to " + std::to_string(t + 2) + ": the line holds "}},
            {"a line of 81 items", {{"vq.mas", with(title + "\nCELLSD" + items)}}, {},
             {"vq.mas, line " + std::to_string(t + 2) +
              ": the line holds 81 words and numbers, more than the 80 a line of the master file takes"}},
            {"a long line of an INCLUDE file",
             {{"vq.mas", with(title + "\nINCLUDE long.inc")}, {"long.inc", "! included\nCELLSD " + std::string(300, '0') + "\n"}},
             {},
             {"long.inc, line 2: the line holds 307 characters (without its comment)," + too_long}},
        });
  }
}

// Every card's keyword (a first word of three letters or more: not the atom
// labels and element symbols that open the rows of the tables, whose
// spelling the CIFs keep), and the MODULE and END lines, in lower case: the
// results of the good run, file for file.
TEST_F(ProgramCards, CardsInLowerCaseGiveTheResultsOfUpperCase) {
  for (const Reader& r : readers()) {
    if (!r.run.inputs.count("vq.mas")) continue;
    SCOPED_TRACE(r.run.program);
    std::vector<std::string> mas = lines_of(r.run.inputs.at("vq.mas"));
    for (std::string& l : mas) {
      const std::size_t a = l.find_first_not_of(' ');
      if (a == std::string::npos || l[a] == '!') continue;
      const std::string w = words_of(l)[0];
      const bool keyword =
          w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
      if (!keyword) continue;
      const std::size_t b = w == "MODULE" || w == "END" ? l.size() : a + w.size();
      for (std::size_t i = a; i < b; ++i) l[i] = char(std::tolower(static_cast<unsigned char>(l[i])));
    }
    std::map<std::string, std::string> results[2];
    for (int lower = 0; lower < 2; ++lower) {
      vqtest::detail::clear_directory();
      for (const auto& [name, text] : r.run.inputs) put(name, name == "vq.mas" && lower ? joined(mas) : text);
      const vqtest::RunResult run = vqtest::run_in_place(r.run);
      ASSERT_EQ(run.status, 0) << run.out;
      results[lower] = vqtest::detail::results(r.run);
    }
    // (vqeval's section of the fixture asks for nothing but its listing.)
    for (const auto& [name, text] : results[0]) EXPECT_TRUE(results[1][name] == text) << name;
  }
}

// A value of the first atom (and of the first kappa set) beyond its field.
TEST_F(ProgramCards, ParameterValuesBeyondTheirFieldsStopNamingTheValue) {
  for (const Reader& r : readers()) {
    if (r.parfile.empty()) continue;
    const std::vector<std::string> par = lines_of(r.run.inputs.at(r.parfile));
    // The first atom line: a label and fifteen numbers; the kappa record: an
    // integer and six numbers.
    std::size_t atom = 0, kappa = 0;
    while (atom < par.size() && !(words_of(par[atom]).size() == 16 && std::isalpha(par[atom][0]))) ++atom;
    kappa = atom;
    while (kappa < par.size() &&
           !(words_of(par[kappa]).size() == 7 && words_of(par[kappa])[0].find('.') == std::string::npos))
      ++kappa;
    ASSERT_LT(kappa, par.size()) << r.run.program;
    const std::string label = words_of(par[atom])[0];
    // Word k of line i of the file replaced by 1e300.
    auto with = [&](std::size_t i, std::size_t k) {
      std::vector<std::string> p = par;
      std::vector<std::string> w = words_of(p[i]);
      w[k] = "1e300";
      std::string l;
      for (const auto& x : w) l += (l.empty() ? "" : " ") + x;
      p[i] = l;
      return std::map<std::string, std::string>{{r.parfile, joined(p)}};
    };
    const std::string at = r.parfile + ", line ";
    auto atom_line = [&](std::size_t i) { return at + std::to_string(i + 1) + ": atom " + label + ": the "; };
    const std::string beyond = "1e+300 does not fit its field ";
    std::vector<vqtest::BadInput> cases = {
        {"coordinate", with(atom, 12), {}, {atom_line(atom) + "coordinate x = " + beyond + "F10.6"}},
        {"occupancy", with(atom, 15), {}, {atom_line(atom) + "occupancy = " + beyond + "F7.4"}},
        {"displacement", with(atom + 1, 0), {}, {atom_line(atom + 1) + "displacement U11 = " + beyond + "F10.6"}},
        {"valence population", with(atom + 2, 0), {}, {"atom " + label + ": the valence population = " + beyond + "F10.6"}},
    };
    if (r.kappas)
      cases.push_back({"kappa", with(kappa, 1), {}, {at + std::to_string(kappa + 1) + ": the kappa set of table " +
                                                     words_of(par[kappa])[0] + ": the kappa = " + beyond + "F10.6"}});
    vqtest::expect_refused(r.run, cases);
  }
}

// vqbas writes its screen into the listing file named on its command line: a
// fatal stop, its own or the common library's, reaches the terminal too
// (it was seen in the listing alone).
TEST_F(ProgramCards, FatalStopsOfAProgramWithAListingFileReachTheTerminal) {
  const std::string mas = fixture("geometry/thpp/vq.mas"), res = fixture("geometry/thpp/vq.res");
  const std::size_t at = mas.find("   MODULE VQBAS");
  ASSERT_NE(at, std::string::npos);
  for (const auto& [what, text, message] :
       {std::tuple{"no VQBAS section", mas.substr(0, at), std::string("ERROR *** VQPREP *** THE MASTER FILE vq.mas HOLDS NO 'MODULE VQBAS' SECTION")},
        std::tuple{"a line of 301 characters", "TITLE THPP" + std::string(290, ' ') + "X\n" + mas,
                   std::string(" * * * vq.mas, line 1: the line holds 301 characters")}}) {
    SCOPED_TRACE(what);
    put("vq.mas", text);
    put("vq.res", res);
    const vqtest::RunResult r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqbas", {"vqbas.out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_NE(get("vqbas.out").find(message), std::string::npos);
  }
}

}  // namespace
