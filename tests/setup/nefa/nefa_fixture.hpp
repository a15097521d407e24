// Test fixtures of vqnefa: a working directory with the program's log,
// console log and WARNING open (for the routines run in-process), a small
// structure built in code, and a runner for the built programs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../refine/run_program.hpp"
#include "../engine/setup_fixture.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/elements.hpp"
#include "setup/nefa/nefa_data.hpp"

namespace nefatest {

using vq::Vec3;

// A working directory and runners of the built programs.
class Runner : public setuptest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }

  // Runs the built program name with args in the working directory (screen
  // output to screen.txt); returns its exit status.
  int run_program(const std::string& name, const std::vector<std::string>& args) {
    const vqtest::RunResult r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/" + name, args);
    put("screen.txt", r.out);
    return r.status;
  }

  // vq.mas and vq.inp of a SHELX fixture tests/fixtures/<path>.ins/.hkl, made
  // by vqseteng (its WARNING removed).
  void set_up_structure(const std::string& path) {
    std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/" + path + ".ins", "shelx.ins");
    std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/" + path + ".hkl", "shelx.hkl");
    ASSERT_EQ(run_program("vqseteng", {"TEST", "shelx"}), 0) << get("ERROR");
    std::filesystem::remove("WARNING");
  }

  // vqnefa with the options file text; returns its exit status.
  int run_nefa(const std::string& options) {
    put("nefa.inp", options);
    return run_program("vqnefa", {});
  }
};

// Runner with the program's log, console log and WARNING open, for the
// routines run in-process, and a structure built in code.
class NefaDir : public Runner {
public:
  void SetUp() override {
    Runner::SetUp();
    vq::OpenOptions o;
    for (const auto& [u, name] : {std::pair{vq::nefa::lu_log, "vq_nefa.out"}, std::pair{vq::nefa::lu_console, "console.out"},
                                  std::pair{vq::nefa::lu_warning, "WARNING"}}) {
      ASSERT_EQ(vq::units().open(u, name, o), 0);
    }
    vq::nefa::initialise(nf);
  }

  // The log so far.
  std::string log() {
    vq::units().close(vq::nefa::lu_log);
    const std::string text = get("vq_nefa.out");
    vq::OpenOptions o;
    vq::units().open(vq::nefa::lu_log, "vq_nefa.out", o);
    while (vq::units().read_line(vq::nefa::lu_log)) {
    }
    return text;
  }

  // A cubic P1 cell of edge a; atoms are added with Cartesian coordinates.
  void cell(double a = 20.0) {
    nf.ucell = {a, a, a, 90.0, 90.0, 90.0};
    nf.transf = vq::Mat3{{{a, 0, 0}, {0, a, 0}, {0, 0, a}}};
    nf.transf_inv = vq::Mat3{{{1 / a, 0, 0}, {0, 1 / a, 0}, {0, 0, 1 / a}}};
    nf.symm.assign(1, vq::SymOp::identity());
  }
  int add(const std::string& label, const Vec3& cart, double occ = 1.0, int occflag = 0) {
    vq::nefa::Atom a;
    a.label = label;
    a.z = vq::nefa::iatnum(label);
    a.cart = cart;
    a.frac = vq::mul(nf.transf_inv, cart);
    a.occ = occ;
    a.occflag = occflag;
    a.lmax = a.z == 1 ? 2 : 4;
    nf.atoms.push_back(a);
    nf.natom = nf.ncryst();
    return nf.natom;
  }

  vq::nefa::Nefa nf;
};

}  // namespace nefatest
