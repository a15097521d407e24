// The vqfit program on hand-written master and parameter files: the listing
// of its input stage, its fatal input errors and their line numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../common/scratch_dir.hpp"
#include "run_program.hpp"
#include "listing_date.hpp"

namespace fs = std::filesystem;

namespace {

const std::string vqfit = std::string(VQ_BIN_DIR) + "/vqfit";
const fs::path fixtures = fs::path(VQ_FIXTURES_DIR) / "refine";
// The hand-written rock-salt structure tests the input stage only: it has no
// scattering tables, so the first structure factor stops the run.
const std::string no_tables = "is not positive: radial functions undefined";

class Vqfit : public vqtest::ScratchDir {
protected:
  void use(const std::string& set) {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"})
      fs::copy_file(fixtures / set / f, dir_ / f, fs::copy_options::overwrite_existing);
  }
  // Inserts a line into vq.mas after the first line that starts with after.
  void insert_after(const std::string& after, const std::string& line) {
    std::string text = get("vq.mas");
    const std::size_t at = text.find("\n" + after);
    ASSERT_NE(at, std::string::npos);
    const std::size_t eol = text.find('\n', at + 1);
    text.insert(eol + 1, line + "\n");
    put("vq.mas", text);
  }
  void remove_line(const std::string& start) {
    std::string text = get("vq.mas");
    const std::size_t at = text.find("\n" + start);
    ASSERT_NE(at, std::string::npos);
    text.erase(at + 1, text.find('\n', at + 1) - at);
    put("vq.mas", text);
  }
  vqtest::RunResult run(std::vector<std::string> args) { return vqtest::run_program(vqfit, args); }
};

}  // namespace

TEST_F(Vqfit, InputListingOfAHandWrittenStructure) {
  use("basic");
  const auto r = run({"NACL"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(no_tables), std::string::npos) << r.out;
  EXPECT_EQ(vqtest::without_date(get("vq_fit.out")), get((fixtures / "basic" / "vq_fit.out.expected").string()));
}

TEST_F(Vqfit, CompoundIdFromTheTitleCard) {
  use("basic");
  const auto r = run({});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(no_tables), std::string::npos) << r.out;
  EXPECT_NE(get("vq_fit.out").find("   * * * Atom-input from the parameter file * * *"), std::string::npos);
}

TEST_F(Vqfit, WrongCompoundId) {
  use("basic");
  const auto r = run({"XYZ"});
  EXPECT_EQ(r.status, 1);
  const std::string msg = "   * * * Compound I.D. -XYZ      not found on file :  VQ.MAS * * *";
  EXPECT_NE(get("vq_fit.out").find(msg + "\n"), std::string::npos);
  EXPECT_NE(r.out.find(msg), std::string::npos);
}

// Fatal input errors: the offending line goes after the EXTCN line of the
// basic master file, the 11th non-empty logical line (comment lines, the
// blank line and the continuation line are not counted); a stop that does
// not name the file and the line is followed by them, as written.
TEST_F(Vqfit, FatalInputErrors) {
  struct Case {
    std::string line;
    std::vector<std::string> listing;  // lines expected in the listing, in order
  };
  const std::string at11 = "   * * * Input error detected in command line :  11 * * *";
  const std::string place = "   * * * at vq.mas, line 16: ";
  const std::vector<Case> cases = {
      {"SELECT CYCLE 2 FOO",
       {" SELECT CYCLE 2 FOO", "   * * * Unrecognized keyword - FOO      * * *", place + "SELECT CYCLE 2 FOO"}},
      {"skip obs 0 1e10 *snlmax 1.0",
       {" SKIP OBS 0 1E10 *SNLMAX 1.0", "   * * * Unrecognized keyword - SNLMAX   * * *", at11,
        place + "skip obs 0 1e10 *snlmax 1.0"}},
      {"WEIGHT 1 2 3 4 5 6 7",
       {"   * * * WEIGHT takes at most 6 constants (a b c d e f), 7 given * * *", at11, place + "WEIGHT 1 2 3 4 5 6 7"}},
      {"EXTCN *TYPE_1 *MSC_1", {"    ** msc_1 is consistent only with anis and type_1 or type_3"}},
  };
  for (const Case& c : cases) {
    use("basic");
    insert_after("EXTCN", c.line);
    const auto r = run({"NACL"});
    EXPECT_EQ(r.status, 1) << c.line;
    const std::string listing = get("vq_fit.out");
    std::size_t pos = 0;
    for (const auto& l : c.listing) {
      pos = listing.find(l + "\n", pos);
      EXPECT_NE(pos, std::string::npos) << c.line << ": " << l << "\n" << listing;
    }
    EXPECT_NE(r.out.find(c.listing.back()), std::string::npos) << r.out;
    for (const char* f : {"vq.mas", "vq.inp", "vq_fit.out"}) fs::remove(dir_ / f);
  }
}

TEST_F(Vqfit, UnknownKeywordWarnsAndListsTheKeywords) {
  use("basic");
  insert_after("EXTCN", "FOO 1 2");
  insert_after("SKIP", "RESET FOO");
  const auto r = run({"NACL"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(no_tables), std::string::npos) << r.out;
  const std::string listing = get("vq_fit.out");
  const std::string warning =
      " FOO 1 2\n * * * WARNING: KEYWORD FOO not recognised !\n\nList of available keywords for Module VQFIT:\n"
      "ATOM                \nCHFW                \n";
  EXPECT_NE(listing.find(warning), std::string::npos) << listing;
  EXPECT_NE(listing.find("WEIGHT              \n SKIP"), std::string::npos);
  EXPECT_NE(listing.find(" * * * WARNING: KEYWORD RESET not recognised !"), std::string::npos);
  EXPECT_NE(r.out.find(" * * * WARNING: KEYWORD FOO not recognised !"), std::string::npos);
}

TEST_F(Vqfit, AtomCountMismatchBetweenMasterAndParameterFile) {
  use("twenty");
  remove_line("C19 ");
  const auto r = run({"TWENTY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(get("vq_fit.out").find("   * * * MASTER file is inconsistent with PARAMETER file * * *\n"
                                   " # ATOMS 19                                 20\n"),
            std::string::npos)
      << get("vq_fit.out");
  EXPECT_NE(r.out.find("* * * FATAL: MASTER file & PARAMETER file are inconsistent"), std::string::npos);
  EXPECT_NE(r.out.find("      # ATOMS - Master file: 19  Parameter file: 20"), std::string::npos) << r.out;
}

TEST_F(Vqfit, InconsistentAtomTableStopsAtEndAtom) {
  use("twenty");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("C1       CL1"), 12, "C1       C1 ");
  put("vq.mas", mas);
  const auto r = run({"TWENTY"});
  EXPECT_EQ(r.status, 1);
  const std::string listing = get("vq_fit.out");
  // General lines 1-7; section: SELECT, the SCAT block (4), the ATOM header,
  // 20 rows and END ATOM, the 27th section line.
  EXPECT_NE(listing.find(" END ATOM\n   * * * Inconsistent input line for atom: C1 * * *\n"
                         "   * * * Input error detected in command line :  34 * * *\n"),
            std::string::npos)
      << listing;
}

TEST_F(Vqfit, TwentyAtomsWithoutKeyTable) {
  use("twenty");
  const auto r = run({"TWENTY"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find(" C19      CL1      Z   C2       C3       X  R  2   2   2   4   1\n END ATOM\n"),
            std::string::npos);
  EXPECT_NE(listing.find("---------------------------------- END INPUT ----------------------------------\n"),
            std::string::npos);
}

// Input beyond the capacity of the model stops with a message naming the limit.
TEST_F(Vqfit, InputBeyondTheLimitsOfTheModel) {
  use("basic");
  std::string syms;
  for (int i = 0; i < 8; ++i) syms += "SYMM -X, -Y, Z ; -X, Y, -Z ; Z, X, Y\n";
  std::string mas = get("vq.mas");
  mas.insert(mas.find("BANK"), syms);
  put("vq.mas", mas);
  auto r = run({"NACL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("   * * * Too many symmetry operators: 25 (at most 24 with the identity)"), std::string::npos)
      << r.out;

  use("basic");
  mas = get("vq.mas");
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "SCAN R1\n";
  mas.insert(mas.find("END VQFIT"), many);
  put("vq.mas", mas);
  r = run({"NACL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("   * * * The VQFIT section holds more than 10000 lines * * *"), std::string::npos) << r.out;

  // The size pre-pass reads the parameter file the run reads, the model's
  // own (here one of 20 atoms beside a vq.inp of 3).
  use("basic");
  fs::copy_file(fixtures / "twenty" / "vq.inp", dir_ / "vq_m1.inp");
  r = run({"NACL", "M1"});
  EXPECT_NE(r.out.find(" WARNING: The value of NAT given in SIZE (3) is less than expected (20)"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("more than the limit NAT"), std::string::npos) << r.out;
}

TEST_F(Vqfit, NoMasterFile) {
  const auto r = run({"NACL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("VQ master file vq.mas is not found"), std::string::npos) << r.out;
}
