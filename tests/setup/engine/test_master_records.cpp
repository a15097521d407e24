// The numbers the set-up engine writes into vq.mas in fixed fields (the SCAT
// rows and their RDSD lines, the dummy atoms) read back as the programs read
// them, as words, whatever their sign and size: each field takes the values
// at its edges (one that fills it, one too wide for it) in turn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../common/edge_values.hpp"
#include "common/blkdat.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/model.hpp"
#include "setup/engine/writers.hpp"
#include "setup_fixture.hpp"

namespace {

using vq::setup::SetupModel;

class MasterRecords : public setuptest::WorkDir {
protected:
  // A model of `ntab` tables (carbon-like rows) and no atoms; wrmas writes
  // vq.mas, whose lines are returned.
  static std::unique_ptr<SetupModel> model(int ntab) {
    auto s = std::make_unique<SetupModel>();
    s->npar.ntab = ntab;
    for (int t = 1; t <= ntab; ++t) {
      const std::size_t k = std::size_t(t);
      s->ch.tabnam[k] = "C";
      s->wavef.nocc[k] = {2, -2, 0, 0, -2};
      s->factor.fp[k] = 0.0181;
      s->factor.fpp[k] = 0.0091;
      s->factor.bn[k] = 6.646;
    }
    return s;
  }
  std::vector<std::string> write_master(SetupModel& s) {
    EXPECT_EQ(vq::units().open(s.inout.lunmas, "vq.mas", {}), 0);
    EXPECT_EQ(vq::units().open(vq::setup::warning_channel, "WARNING", {}), 0);
    vq::setup::wrmas(s);
    EXPECT_TRUE(vq::units().commit_parked().empty());
    vq::units().close(vq::setup::warning_channel);
    return lines(get("vq.mas"));
  }
  // The rows between the line starting `head` and the line starting `end`.
  static std::vector<std::string> rows(const std::vector<std::string>& l, const std::string& head,
                                       const std::string& end) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& x : l) {
      if (x.rfind(end, 0) == 0) in = false;
      if (in) out.push_back(x);
      if (x.rfind(head, 0) == 0) in = true;
    }
    return out;
  }
  static vq::ParsedLine parse(const std::string& line) {
    vq::ParsedLine pl;
    pl.line = line;
    vq::freefm(pl);
    return pl;
  }
};

// Each of the 21 numbers of a row in turn takes the edge values of its
// field, one table per value: every row must read back as its element, the
// three kinds and the 21 numbers written.
TEST_F(MasterRecords, ScatRowsReadBackAsWords) {
  struct Field {
    const char* descriptor;
    int number;  // 0..17 a population, 18 f', 19 f'', 20 the scattering length
  };
  for (const Field f : {Field{"i4", 0}, Field{"i4", 17}, Field{"f8.4", 18}, Field{"f8.4", 19}, Field{"f8.3", 20}}) {
    const std::vector<double> values = vqtest::edge_values(f.descriptor);
    // The largest count has no place among the populations of a table.
    const int ntab = f.number < 18 ? int(values.size()) - 1 : int(values.size());
    auto s = model(ntab);
    for (int t = 1; t <= ntab; ++t) {
      const std::size_t k = std::size_t(t);
      const double v = values[k - 1];
      if (f.number < 18) s->wavef.nocc[k][std::size_t(f.number)] = int(v);
      if (f.number == 18) s->factor.fp[k] = v;
      if (f.number == 19) s->factor.fpp[k] = v;
      if (f.number == 20) s->factor.bn[k] = v;
    }
    const auto scat = rows(write_master(*s), "SCAT CORE", "END SCAT");
    ASSERT_EQ(scat.size(), std::size_t(ntab));
    for (int t = 1; t <= ntab; ++t) {
      const std::size_t k = std::size_t(t);
      const std::string& row = scat[k - 1];
      const vq::ParsedLine pl = parse(row);
      SCOPED_TRACE(std::string(f.descriptor) + ": '" + row + "'");
      ASSERT_EQ(pl.nword, 4);
      EXPECT_EQ(pl.word[0], "C");
      EXPECT_EQ(pl.word[3], "CSZD");
      ASSERT_EQ(pl.nnum, 21);
      for (std::size_t o = 0; o < 18; ++o) EXPECT_EQ(pl.num[o], double(s->wavef.nocc[k][o])) << o;
      EXPECT_TRUE(vqtest::reads_back(pl.num[18], s->factor.fp[k], "f8.4")) << pl.num[18];
      EXPECT_TRUE(vqtest::reads_back(pl.num[19], s->factor.fpp[k], "f8.4")) << pl.num[19];
      EXPECT_TRUE(vqtest::reads_back(pl.num[20], s->factor.bn[k], "f8.3")) << pl.num[20];
    }
  }
}

// The radial data of a CIF: five pairs (n, zeta) after an RDSD row, read as
// one free list; the dummy atoms after the atom table, read as words.
TEST_F(MasterRecords, RadialPairsAndDummyAtomsReadBack) {
  std::vector<double> zetas = vqtest::edge_values("f9.3");
  zetas.push_back(4.7193);
  zetas.push_back(1.0 / 3.0);
  const std::vector<double> powers = vqtest::edge_values("i4");
  const int ntab = int(zetas.size());
  auto s = model(ntab);
  s->npar.nat = ntab;
  for (int i = 1; i <= ntab; ++i) {
    const std::size_t k = std::size_t(i);
    s->atom.lab[k] = "C(" + std::to_string(i) + ")";
    s->atom.itbl[k] = i;
    s->atom.ikap[k] = 1;
    // zeta of l = 0 and n of l = 1 at their edges; the others ordinary.
    s->cifin.cifn[k] = {2.0, k <= powers.size() - 1 ? powers[k - 1] : 2.0, 2.0, 3.0, 4.0};
    s->cifin.zetacif[k] = {zetas[k - 1], 3.5, 3.5, 3.5, 3.5};
  }
  const std::vector<double> coordinates = vqtest::edge_values("f10.6");
  s->npar.ndum = int(coordinates.size());
  for (int d = 1; d <= s->npar.ndum; ++d) {
    s->atom.lab[std::size_t(ntab + d)] = "DUMMY" + std::to_string(d);
    const double v = coordinates[std::size_t(d - 1)];
    s->atom.xdum[std::size_t(d)] = {v, 0.5, v};
  }
  s->npar.nkap = 1;
  const auto mas = write_master(*s);

  const auto scat = rows(mas, "SCAT CORE", "END SCAT");
  ASSERT_EQ(scat.size(), std::size_t(2 * ntab));
  for (int t = 1; t <= ntab; ++t) {
    const std::size_t k = std::size_t(t);
    EXPECT_EQ(parse(scat[2 * k - 2]).word[3], "RDSD");
    const std::string& line = scat[2 * k - 1];
    SCOPED_TRACE("'" + line + "'");
    std::array<double, 10> pairs{};
    ASSERT_NO_THROW(vq::ff::ListReader(line).read(pairs));
    for (std::size_t l = 0; l < 5; ++l) {
      EXPECT_EQ(pairs[2 * l], double(int(s->cifin.cifn[k][l]))) << l;
      // The exponent with every digit it has (three decimals took 4e-4
      // e/A^3 from the density of an exponent 4.7193).
      EXPECT_EQ(pairs[2 * l + 1], s->cifin.zetacif[k][l]) << l;
    }
  }
  const auto atoms = rows(mas, "ATOM     ATOM0", "END ATOM");
  ASSERT_EQ(atoms.size(), std::size_t(ntab + s->npar.ndum));
  for (int d = 1; d <= s->npar.ndum; ++d) {
    const std::string& row = atoms[std::size_t(ntab + d - 1)];
    const vq::ParsedLine pl = parse(row);
    SCOPED_TRACE("'" + row + "'");
    EXPECT_EQ(pl.word[0], "DUMMY" + std::to_string(d));
    ASSERT_EQ(pl.nnum, 3);
    const vq::Vec3& x = s->atom.xdum[std::size_t(d)];
    for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(vqtest::reads_back(pl.num[c], x[c], "f10.6")) << c;
  }
}

}  // namespace
