// The refinement run in process, for the figures no file holds at full
// precision: the shifts and standard uncertainties of the last refinement
// cycle (what the solution of the normal equations gives) and the R factors
// of the final structure-factor pass.  The figures are compared with
// committed ones (tests/refine/data/fit_figures_*.txt); with
// VQ_WRITE_FIT_FIGURES set in the environment the test writes those files
// instead.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/units.hpp"
#include "refine/modules.hpp"
#include "refine/vqfit.hpp"

namespace vqtest {

struct FitFigures {
  std::vector<double> shift, su;  // of each variable, the last cycle
  // R{F} and R{F^2} over all data, R{F}, R{F^2}, Rw{F}, Rw{F^2} over the
  // accepted reflections and GOFw, of the final pass
  std::vector<double> r;
};

// vqfit on the set-up of structure code cid in the working directory.
inline FitFigures fit_in_process(const std::string& cid) {
  reset_program_records();
  const char* args[] = {"vqfit", cid.c_str(), nullptr};
  vq::set_command_line(2, args);
  auto m = std::make_unique<vq::refine::Model>();
  const int status = vq::run_main([&] { return vq::refine::run_vqfit(*m); });
  vq::units().close_all();
  FitFigures f;
  if (status != 0) {
    ADD_FAILURE() << "vqfit " << cid << " ended with status " << status;
    return f;
  }
  for (int k = 1; k <= m->npar.nv; ++k) {
    f.shift.push_back(m->deriv.v(k));
    f.su.push_back(m->deriv.dv(k));
  }
  const auto& rf = m->rfactors;
  f.r = {rf.r10, rf.r20, rf.r1, rf.r2, rf.r1w, rf.r2w, rf.errwt};
  return f;
}

inline std::string fit_figures_file(const std::string& name) {
  return std::string(VQ_SOURCE_DIR) + "/tests/refine/data/fit_figures_" + name + ".txt";
}

// The committed figures: a comment line, the R factors, then one line
// "shift su" per variable.
inline void write_fit_figures(const std::string& name, const FitFigures& f, const std::string& comment) {
  std::ofstream out(fit_figures_file(name));
  out << "# " << comment << "\n";
  char buf[64];
  for (double r : f.r) {
    std::snprintf(buf, sizeof buf, "%.17g ", r);
    out << buf;
  }
  out << "\n";
  for (std::size_t k = 0; k < f.shift.size(); ++k) {
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", f.shift[k], f.su[k]);
    out << buf;
  }
}

inline FitFigures read_fit_figures(const std::string& name) {
  std::ifstream in(fit_figures_file(name));
  FitFigures f;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::istringstream rl(line);
  for (double x; rl >> x;) f.r.push_back(x);
  for (double s, u; in >> s >> u;) {
    f.shift.push_back(s);
    f.su.push_back(u);
  }
  return f;
}

// The figures of this run against the committed ones: every su and R factor
// within rel of the committed value, every shift within rel of the larger
// of the committed shift and its su (what a shift means is its ratio to the
// su; a shift far below its su, of a parameter that has converged or is
// held by symmetry, carries the rounding of the whole solution).
inline void expect_fit_figures(const std::string& name, const FitFigures& now, double rel,
                               const std::string& comment, double rel_r = 0.0) {
  if (rel_r == 0.0) rel_r = rel;
  if (std::getenv("VQ_WRITE_FIT_FIGURES") != nullptr) {
    write_fit_figures(name, now, comment);
    return;
  }
  const FitFigures ref = read_fit_figures(name);
  ASSERT_EQ(now.r.size(), ref.r.size()) << fit_figures_file(name);
  ASSERT_EQ(now.shift.size(), ref.shift.size()) << fit_figures_file(name);
  const auto near = [rel](double a, double b, double scale) { return std::abs(a - b) <= rel * scale; };
  double worst_r = 0.0, worst_shift = 0.0, worst_su = 0.0;
  for (std::size_t i = 0; i < ref.r.size(); ++i) {
    if (ref.r[i] != 0.0) worst_r = std::max(worst_r, std::abs(now.r[i] / ref.r[i] - 1.0));
    EXPECT_LE(std::abs(now.r[i] - ref.r[i]), rel_r * std::abs(ref.r[i]))
        << "R factor " << i << ": " << now.r[i] << " against " << ref.r[i];
  }
  for (std::size_t k = 0; k < ref.shift.size(); ++k) {
    const double scale = std::max(std::abs(ref.shift[k]), std::abs(ref.su[k]));
    if (scale > 0.0) worst_shift = std::max(worst_shift, std::abs(now.shift[k] - ref.shift[k]) / scale);
    if (ref.su[k] != 0.0) worst_su = std::max(worst_su, std::abs(now.su[k] / ref.su[k] - 1.0));
    EXPECT_TRUE(near(now.shift[k], ref.shift[k], scale))
        << "shift of variable " << k + 1 << ": " << now.shift[k] << " against " << ref.shift[k];
    EXPECT_TRUE(near(now.su[k], ref.su[k], std::abs(ref.su[k])))
        << "su of variable " << k + 1 << ": " << now.su[k] << " against " << ref.su[k];
  }
  std::printf("%s: %zu variables, largest relative difference of a shift %.2e, of a su %.2e, of an R factor %.2e\n",
              name.c_str(), ref.shift.size(), worst_shift, worst_su, worst_r);
}

}  // namespace vqtest
