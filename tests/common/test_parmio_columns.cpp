// An atom line whose fixed fields run together is read by its columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/error.hpp"
#include "common/parmio.hpp"
#include "common/units.hpp"
#include "scratch_dir.hpp"

namespace {

class ParmioColumns : public vqtest::ScratchDir {};

TEST_F(ParmioColumns, TouchingFieldsOfTheAtomLine) {
  {
    std::ofstream f("atom.txt");
    // kappa set 1 and level -1 print as "  1-1"; the wide layout, too.
    f << "H(1)      1 2   2   3   4 1  3  1-1   1   0  0.100000  0.200000  0.300000 1.0000\n"
         "  0.012300  0.012300  0.012300  0.000000  0.000000  0.000000\n"
         "  1.0000\n"
         "H(2)      1 2     2     3     4 1  3  1-1   1     0  0.100000  0.200000  0.300000 0.5000\n"
         "  0.012300  0.012300  0.012300  0.000000  0.000000  0.000000\n"
         "  1.0000\n"
         "H(3)      1 2   2   3   4 1  3  1-1   1   0  0.100000  0.200000 0.5000\n"
         "  0.012300  0.012300  0.012300  0.000000  0.000000  0.000000\n"
         "  1.0000\n";
  }
  vq::units().open(20, "atom.txt", vq::OpenOptions{});
  vq::ParAtom a;
  vq::rpara(6, 20, -1, a);
  EXPECT_EQ(a.label, "H(1)");
  EXPECT_EQ(a.ints[7], 1);
  EXPECT_EQ(a.ints[8], -1);
  EXPECT_DOUBLE_EQ(a.xyz[2], 0.3);
  EXPECT_DOUBLE_EQ(a.occ, 1.0);
  EXPECT_DOUBLE_EQ(a.u[0], 0.0123);
  vq::rpara(6, 20, -1, a);
  EXPECT_EQ(a.ints[8], -1);
  EXPECT_DOUBLE_EQ(a.occ, 0.5);
  // A line that really lacks a number still stops.
  EXPECT_THROW(vq::rpara(6, 20, -1, a), vq::Stop);
  vq::units().close(20, true);
}

}  // namespace
