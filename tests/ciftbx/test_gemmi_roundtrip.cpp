// A CIF written by the toolbox is read back by gemmi (Debian's python3-gemmi)
// with the same values, numbers with standard uncertainties included.  The
// test is skipped when /usr/bin/python3 has no gemmi.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>

#include "cif_test_util.hpp"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets the environment of the test.
extern char** environ;

using namespace vq::cif;

namespace {

// Runs a program with an argument vector; its standard output, or nothing when it fails.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Only standard output goes into the pipe. Standard error stays that of the test, so a Python
  // traceback appears in its log.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  // The pointers refer to the strings of argv, which outlive the call. The list must end with a
  // null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a full path. It returns an error number
  // and does not set errno to report one.
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its own write end, or the read loop would never see the end of the
  // data.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // The pipe is emptied before waitpid. In the other order a child with much output would block on
  // a full pipe while the parent waited for it.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  // A failed spawn leaves no child to wait for.
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status has a meaning only after a normal exit, so an end by signal counts as failure
  // too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool have_gemmi() {
  if (access("/usr/bin/python3", X_OK) != 0) return false;
  // The import prints nothing on success. An empty string is still a value, so has_value tests the
  // exit status and not the output.
  return run({"/usr/bin/python3", "-c", "import gemmi"}).has_value();
}

// The last three fields of a line from read_with_gemmi.py, kept as strings because num and su are
// converted only for numeric items.
struct Value {
  std::string text, num, su;
};

// An su of 0 stands for a number written without one.
struct Written {
  std::string name;
  double value, su;
};

}  // namespace

using ciftbx_Gemmi = cift::Toolbox;

TEST_F(ciftbx_Gemmi, WrittenValuesReadBackEqual) {
  if (!have_gemmi()) GTEST_SKIP() << "/usr/bin/python3 has no gemmi (python3-gemmi)";
  const std::string path = (cift::temp_dir() / "roundtrip.cif").string();
  const std::vector<Written> numbers = {
      {"_cell_length_a", 5.43071, 0.00023},  {"_cell_length_b", 12345.6, 30},
      {"_cell_length_c", 1.23456, 0.00019},  {"_cell_angle_alpha", 90, 0},
      {"_cell_angle_beta", 104.123, 0.0123}, {"_refine_ls_R_factor_all", 0.0312, 0},
      {"_refine_ls_extinction_coef", 1.23e-10, 5e-12}, {"_refine_diff_density_min", -0.25, 0.01},
      {"_small_value", 0.000123, 0},         {"_large_value", 1.5e20, 0},
  };
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"_symmetry_space_group_name_h-m", "P 21/c"}, {"_audit_creation_method", "VQ routine VQFIT"},
      {"_quoted_apostrophe", "it's"},               {"_quoted_both", "a' b"},
      {"_underscore", "_x"},                        {"_hash", "#1"}};
  for (bool tabs : {false, true}) {
    // The options are set after the reset in each pass, so that the second pass differs from the
    // first only in the tabs.
    ciftbx_init();
    init_(1, 2, 3, 0);
    set_line_(80);
    set_plzero_(true);
    set_align_(true);
    set_nblanko_(true);
    set_tabl_(tabs);
    ASSERT_TRUE(pfile_(path));
    pdata_("roundtrip");
    for (const auto& n : numbers) pnumd_(n.name, n.value, n.su);
    for (const auto& t : texts) pchar_(t.first, t.second);
    ploop_("_atom_site_label");
    ploop_("_atom_site_fract_x");
    ploop_("_atom_site_fract_y");
    // Values with a blank name fill the columns in the order of the ploop_ calls. Row 3 gets C3,
    // 0.312345 with su 0.0003, and -0.15 without an su.
    for (int i = 1; i <= 12; ++i) {
      pchar_("", "C" + std::to_string(i));
      pnumd_("", 0.1 * i + 0.012345, 0.0001 * i);
      pnumd_("", -0.05 * i, 0);
    }
    // Two calls with the same name add two lines to one text field, as the last check of the pass
    // confirms.
    ptext_("_refine_special_details", "first line");
    ptext_("_refine_special_details", "second line");
    close_();

    const auto out = run({"/usr/bin/python3", std::string(VQ_SOURCE_DIR) + "/tests/ciftbx/read_with_gemmi.py", path});
    ASSERT_TRUE(out) << "gemmi could not read the file:\n" << cift::read_file(path);
    std::map<std::string, std::vector<Value>> byName;
    std::istringstream in(*out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream ls(line);
      for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
      // getline yields nothing for an empty field after the last tab, so the script must always
      // fill the su column; it gives -1.0 where there is none.
      ASSERT_EQ(f.size(), 6u) << line;
      // Values of a loop are appended in file order, so index i - 1 is row i.
      byName[f[1]].push_back({f[3], f[4], f[5]});
    }
    // Values as the toolbox reads its own file, and as gemmi reads it.
    ASSERT_TRUE(ocif_(path));
    ASSERT_TRUE(data_("roundtrip"));
    for (const auto& n : numbers) {
      const std::string key = cift::lines_of(caselo(n.name))[0].substr(0, n.name.size());
      // operator[] makes an empty list for a name gemmi did not report. This stops the test before
      // element 0 is taken.
      ASSERT_EQ(byName[key].size(), 1u) << n.name;
      const Value& g = byName[key][0];
      double v = 0, s = -1;
      ASSERT_TRUE(numd_(n.name, v, s)) << n.name;
      // Both readers convert the same digits, so the doubles must be identical.
      EXPECT_EQ(std::stod(g.num), v) << n.name;
      EXPECT_NEAR(std::stod(g.su), s, std::fabs(s) * 1e-12 + 1e-300) << n.name;
      // An su limits the digits written, so the value may move by up to the su read back: 12345.6
      // with su 30 need not return its last digits. Without an su nearly full precision is
      // required.
      if (n.su > 0) {
        EXPECT_LE(std::fabs(v - n.value), s) << n.name;
      } else {
        EXPECT_NEAR(v, n.value, std::fabs(n.value) * 1e-13) << n.name;
      }
    }
    for (const auto& t : texts) {
      const std::string key = cift::lines_of(caselo(t.first))[0].substr(0, t.first.size());
      ASSERT_EQ(byName[key].size(), 1u) << t.first;
      EXPECT_EQ(byName[key][0].text, t.second) << t.first;
    }
    ASSERT_EQ(byName["_atom_site_fract_x"].size(), 12u);
    for (int i = 1; i <= 12; ++i) {
      std::string label;
      double x = 0, sx = -1, y = 0, sy = -1;
      ASSERT_TRUE(char_("_atom_site_label", label));
      ASSERT_TRUE(numd_("_atom_site_fract_x", x, sx));
      ASSERT_TRUE(numd_("_atom_site_fract_y", y, sy));
      EXPECT_EQ(byName["_atom_site_label"][i - 1].text, label);
      EXPECT_EQ(std::stod(byName["_atom_site_fract_x"][i - 1].num), x);
      EXPECT_NEAR(std::stod(byName["_atom_site_fract_x"][i - 1].su), sx, sx * 1e-12);
      EXPECT_EQ(std::stod(byName["_atom_site_fract_y"][i - 1].num), y);
      EXPECT_EQ(byName["_atom_site_fract_y"][i - 1].su, "-1.0");
      EXPECT_LE(std::fabs(x - (0.1 * i + 0.012345)), sx);
    }
    // The script prints a line break as a backslash and an n, which keeps each value on one line
    // of its output.
    EXPECT_NE(byName["_refine_special_details"][0].text.find("first line\\nsecond line"), std::string::npos);
  }
}
