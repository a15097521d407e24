// The site-symmetry program's files: the parameter file read and written back,
// the absorption table, the input precision, and the master file's tables and
// sections.
#include <cmath>

#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "setup/site/masfile.hpp"
#include "setup/site/parfile.hpp"
#include "site_fixture.hpp"

namespace {

using vq::site::Model;

// Checks that what one routine writes or a hand-made text holds comes back unchanged through the
// readers. The file tests leave their input in the working directory under the fixed names the
// routines look for (vq.inp, muabs.dat, vq.mas), call the reader, then compare model fields,
// written text or error messages. Where a name is used again within a test, the earlier content is
// overwritten or removed first, so the order of put, write and read matters.
class Files : public sitetest::WorkDir {};

// A model with na atoms and nad dummy atoms whose values change from field
// to field (negative ones included), thermal orders 2, 3 and 4 in turn.
Model make_model(int na, int nad) {
  // Sizes must agree with each other: the counts in kv, the arguments of allocatemodel and the
  // loops below. A caller may ask for at most twice as many dummies as atoms, the limit rdvqpar
  // enforces on reading.
  Model m;
  m.initialise();
  m.parheader = "! <<< V Q PARAMETER FILE >>> test model";
  m.cid = "TEST";
  m.modlmx = 4;
  m.nat = 10000, m.ntx = 31, m.lmx = 4, m.nzz = 100, m.nto = 0, m.nsc = 99, m.ntb = 20, m.nov = 11500;
  // kv is used from index 1, so the leading 0 is a filler: kv[1] is the atom count and kv[14] the
  // dummy count. Entry n is the n-th number after USAGE in the file.
  m.kv = {0, na, 4, 4, 2, 0, 3, 0, 0, 2, 0, 0, 0, 0, nad};
  m.allocatemodel(na, 3, 2, 2);
  m.na = na;
  m.nad = nad;
  // Stays within 0.9 either way, so the scaled values fit their columns. The offsets on k below
  // give each parameter of an atom its own argument: 1-3 for xyz, 4-9 for uij, 10-19 for cijk,
  // 20-34 for dijkl and 35-60 for plm. A value read into the wrong slot therefore changes the
  // text.
  auto v = [](int i, int k) { return std::sin(0.37 * i + 1.3 * k) * 0.9; };
  m.r1o = 0.031, m.r2o = 0.045, m.gof = 1.2, m.sig = 0.00012;
  m.a = -2.0, m.f = 0.3333;
  for (int j = 1; j <= nad; ++j)
    for (int k = 1; k <= 3; ++k) m.dxyz(j, k) = v(j, k) * 3.0;
  for (int i = 1; i <= na; ++i) {
    m.atom(i) = "C(" + std::to_string(i) + ")";
    // The second y-axis atom is the next atom, and the last one wraps to the first: with na = 5,
    // atom 4 names 5 and atom 5 names 1, so no number points past the list.
    m.icor1(i) = 3, m.icor2(i) = 2, m.nax(i) = i, m.nay1(i) = i, m.nay2(i) = (i % na) + 1;
    // Atom 1 gets order 3, atom 2 order 4 and atom 3 order 2, so records of different length
    // follow one another and a reader that miscounts lines fails at the next atom.
    m.jtf(i) = 2 + i % 3;
    m.itbl(i) = 1 + i % 2, m.isfz(i) = 1 + i % 2, m.lmax(i) = 4, m.isym(i) = 81;
    for (int k = 1; k <= 3; ++k) m.xyz(i, k) = v(i, k);
    m.amult(i) = 1.0;
    for (int k = 1; k <= 6; ++k) m.uij(i, k) = 0.01 * v(i, k + 3);
    for (int k = 1; k <= 10; ++k) m.cijk(i, k) = 1e-4 * v(i, k + 9);
    for (int k = 1; k <= 15; ++k) m.dijkl(i, k) = 1e-5 * v(i, k + 19);
    for (int k = 1; k <= 26; ++k) m.plm(i, k) = v(i, k + 34);
  }
  for (int j = 1; j <= 2; ++j) {
    m.ifz(j) = j;
    for (int k = 1; k <= 6; ++k) m.zz(j, k) = 1.0 + 0.01 * k;
  }
  m.extcn = {0.0, 1e-5, -2e-4, 0, 0, 0, 0};
  m.ovt = -0.5;
  for (int k = 1; k <= 3; ++k) m.sc(k) = 1.0 + k;
  return m;
}

// An ASSERT inside a helper leaves only the helper, so after a failed open the calling test goes
// on and reports its own failures too. The unit is closed before return so that the caller can
// read the whole file and unit 60 is free for the next write.
void write_par(Model& m, const std::string& name) {
  vq::OpenOptions opt;
  ASSERT_EQ(vq::units().open(60, name, opt), 0);
  vq::site::wrvqpar(m, 60);
  vq::units().close(60);
}

TEST_F(Files, ParameterFileRoundTripsByteForByte) {
  struct Case {
    int na, nad;
  };
  // The sizes lie on both sides of the two column changes: dummies below and above 100, atoms at
  // 999 and 1000. The pair 60 and 101 widens the dummy count alone, while 1000 and 120 widen both.
  for (const Case c : {Case{5, 2}, Case{60, 101}, Case{999, 4}, Case{1000, 120}}) {
    SCOPED_TRACE("atoms " + std::to_string(c.na) + ", dummies " + std::to_string(c.nad));
    Model a = make_model(c.na, c.nad);
    write_par(a, "vq.inp");
    // The text has to be kept here because the second write goes to the same name.
    const std::string first = get("vq.inp");
    Model b;
    ASSERT_EQ(vq::site::rdvqpar(b), 0) << b.errmess;
    EXPECT_EQ(b.na, c.na);
    EXPECT_EQ(b.nad, c.nad);
    write_par(b, "vq.inp");
    // Compares text, not fields: the first write has already rounded the values to their columns,
    // so reading and writing again must not change one more digit.
    EXPECT_EQ(get("vq.inp"), first);
    // The USAGE line: the dummy count in three columns below 100, four above;
    // atom numbers in six columns from 1000 atoms on.
    const auto l = lines(first);
    EXPECT_EQ(l[6].size(), std::size_t(c.nad < 100 ? 64 : 65)) << l[6];
    const std::size_t atom_line = 9 + std::size_t(c.nad);
    // Four fields grow from four to six columns, the three axis atoms and ichcon, which makes 4 x
    // 2 = 8 more characters: 80 becomes 88.
    EXPECT_EQ(l[atom_line].size(), std::size_t(c.na <= 999 ? 80 : 88)) << l[atom_line];
  }
}

TEST_F(Files, NegativeValuesFillingTheirFieldsReadBackThroughTheCommonReaders) {
  // Every field holds the most negative value its edit descriptor can show,
  // so that, written as the descriptor says, it would touch its neighbour.
  Model m = make_model(2, 1);
  m.modlmx = -99, m.modtpmax = -99, m.moddisp = -99, m.modext = -99;
  m.nat = -99999, m.ntx = -999, m.lmx = 4, m.nzz = -999, m.nto = -99, m.nsc = -999, m.ntb = -999, m.nov = -999999;
  // Entries that say how many records follow keep their true values, among them kv[1] for atoms,
  // kv[4] for kappa sets, kv[6] for scale factors and kv[14] for dummies. A negative count there
  // would leave the readers without a record structure.
  for (int k : {5, 7, 8, 10, 12, 13}) m.kv[std::size_t(k)] = -999;
  m.kv[11] = -99999;
  m.r1o = m.r2o = m.r1 = m.r2 = m.r1w = m.r2w = m.gof = -99.123456;
  m.sig = -0.123e+10;
  m.a = m.b = m.c = m.d = m.e = m.f = -99.123456;
  m.dxyz(1, 1) = m.dxyz(1, 2) = m.dxyz(1, 3) = -9999999.123456;
  for (int i = 1; i <= 2; ++i) {
    // Order 4 makes both atoms carry the third and fourth order tensors as well, so that those
    // wide fields are written at all.
    m.jtf(i) = 4;
    m.icor1(i) = m.icor2(i) = -9;
    m.nax(i) = m.nay1(i) = m.nay2(i) = -999;
    m.itbl(i) = m.isfz(i) = -99;
    m.isym(i) = -99;
    m.ichcon(i) = -999;
    for (int k = 1; k <= 3; ++k) m.xyz(i, k) = -9.123456;
    m.amult(i) = -9.1234;
    for (int k = 1; k <= 6; ++k) m.uij(i, k) = -99.123456;
    for (int k = 1; k <= 10; ++k) m.cijk(i, k) = -9999999.123456;
    for (int k = 1; k <= 15; ++k) m.dijkl(i, k) = -9999999.123456;
    for (int k = 1; k <= 26; ++k) m.plm(i, k) = -99.1234;
  }
  for (int j = 1; j <= 2; ++j) {
    m.ifz(j) = -99;
    for (int k = 1; k <= 6; ++k) m.zz(j, k) = -99.123456;
  }
  m.extcn = {-0.1234e+10, -0.1234e+10, -0.1234e+10, -0.1234e+10, -0.1234e+10, -0.1234e+10, -0.1234e+10};
  m.ovt = -0.1234e+10;
  for (int k = 1; k <= 3; ++k) m.sc(k) = -0.123456e+10;
  // A scale factor whose exponent takes three digits under e13.6 (an
  // occupancy too wide for f7.4 the readers refuse: no writer of the suite
  // writes one).
  m.sc(2) = -0.123456e+100;
  m.lpseudo = true;  // keep the negative site code
  write_par(m, "vq.inp");

  int unit = 0, version = 0, ierr = 0;
  // The common readers take the records from the unit one after another, so the calls below must
  // follow the file: header, dummy, two atoms, two kappa sets, then extinction, overall factor and
  // scales. Leaving one out shifts all later ones.
  vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
  EXPECT_EQ(version, 2);
  vq::ParHeader h;
  vq::rparh(6, unit, h);
  EXPECT_EQ(h.model, (std::array<int, 4>{-99, -99, -99, -99}));
  EXPECT_EQ(h.limits, (std::array<int, 8>{-99999, -999, 4, -999, -99, -999, -999, -999999}));
  // The header array counts from 0 and kv from 1, so usage[4] is kv[5], usage[10] is kv[11] and
  // usage[12] is kv[13].
  EXPECT_EQ(h.usage[4], -999);
  EXPECT_EQ(h.usage[10], -99999);
  EXPECT_EQ(h.usage[12], -999);
  EXPECT_DOUBLE_EQ(h.rvalues[0], -99.123456);
  // The last of eight values, sig, after the two R pairs, the weighted pair and gof; weights[5] is
  // likewise the last of a to f. Checking the end of a row shows that no earlier field ran into
  // its neighbour.
  EXPECT_DOUBLE_EQ(h.rvalues[7], -0.123e+10);
  EXPECT_DOUBLE_EQ(h.weights[5], -99.123456);
  std::array<double, 3> d{};
  vq::rpard(6, unit, d);
  EXPECT_DOUBLE_EQ(d[2], -9999999.123456);
  for (int i = 1; i <= 2; ++i) {
    vq::ParAtom a;
    vq::rpara(6, unit, h.lmax(), a);
    // Order of the integers: icor1, icor2, nax, nay1, nay2, jtf, itbl, isfz, lmax, isym, ichcon.
    // The two 4s are the thermal order and the multipole level, which decide how many lines
    // follow.
    EXPECT_EQ(a.ints, (std::array<int, 11>{-9, -9, -999, -999, -999, 4, -99, -99, 4, -99, -999}));
    EXPECT_DOUBLE_EQ(a.xyz[0], -9.123456);
    EXPECT_DOUBLE_EQ(a.occ, -9.1234);
    EXPECT_DOUBLE_EQ(a.u[5], -99.123456);
    // u holds the three tensors end to end, 6 + 10 + 15 = 31 values: the last uij is u[5], the
    // last cijk u[15] and the last dijkl u[30].
    EXPECT_DOUBLE_EQ(a.u[15], -9999999.123456);
    EXPECT_DOUBLE_EQ(a.u[30], -9999999.123456);
    // The first population is handed back apart as pv, so plm(i, 2) to plm(i, 26) of the model
    // become plm[0] to plm[24] here.
    EXPECT_DOUBLE_EQ(a.pv, -99.1234);
    EXPECT_DOUBLE_EQ(a.plm[24], -99.1234);
  }
  for (int j = 1; j <= 2; ++j) {
    int itab = 0;
    std::array<double, 6> kap{};
    vq::rpark(6, unit, itab, kap);
    EXPECT_EQ(itab, -99);
    EXPECT_DOUBLE_EQ(kap[5], -99.123456);
  }
  std::array<double, 7> ext{};
  double t0 = 0;
  std::array<double, 3> sc{};
  // The number of scale factors to read is passed in, here the 3 of kv[6].
  vq::rpart(6, unit, ext, t0, 3, sc);
  EXPECT_DOUBLE_EQ(ext[6], -0.1234e+10);
  EXPECT_DOUBLE_EQ(t0, -0.1234e+10);
  EXPECT_DOUBLE_EQ(sc[1], -0.123456e+100);
  EXPECT_DOUBLE_EQ(sc[2], -0.123456e+10);
}

TEST_F(Files, ParameterFileHeaderAndAtomRecords) {
  // A file as another writer leaves it: title line after "!", the compound
  // id ahead of MODEL, LIMITS names in another order and case, an atom with a
  // single U value, level 3 populations (17 of them), a pseudo-symmetry code.
  put("vq.inp",
      "!!!!!!!!!!\n"
      "!  hello PARAMETER FILE of a test\n"
      "!!!!!!!!!!\n"
      "VQPARFILE VERSION  2\n"
      "   ABC      MODEL   1  2  3  4\n"
      "LIMITS NTX 31 nat 100 lmx 4 nzz 3 nto 0 nsc 1 ntb 2 nov 10\n"
      "USAGE      1   2  3   1   0   1   0   0   1   0     0   0   0  0\n"
      "0 0 0 0 0 0 0 0\n0 0 0 0 0 0\n"
      "O(1)      3 2    1   1   1 2  1  1 4 85   0  0.123400  0.333333  0.500000 1.0000\n"
      "  0.012\n"
      "6.0 0.0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n0.9 1.0 1.1 1.2 1.3 1.4 1.5\n"
      "  1  1.0  1.0  1.0  1.0  1.0  1.0\n"
      "0 0 0 0 0 0 0\n0\n1.0\n");
  Model m;
  ASSERT_EQ(vq::site::rdvqpar(m), 0) << m.errmess;
  EXPECT_EQ(m.parheader, "!  hello PARAMETER FILE of a test");
  EXPECT_EQ(m.cid, "ABC");
  EXPECT_EQ(m.modext, 4);
  EXPECT_EQ(m.nat, 100);
  // NTX stands ahead of nat in this file, so a reader that went by position would swap 100 and 31.
  EXPECT_EQ(m.ntx, 31);
  EXPECT_EQ(m.uij(1, 1), 0.012);
  // One U value fills the first element and the other five are zero.
  EXPECT_EQ(m.uij(1, 2), 0.0);
  // Population 1 is 6.0 and population k after it is (k - 2) / 10, so number 17, the last that
  // level 3 has (1 + 1 + 3 + 5 + 7), is 1.5.
  EXPECT_DOUBLE_EQ(m.plm(1, 17), 1.5);
  EXPECT_EQ(m.intol, 4);  // 0.123400 gives 4 decimals, 0.333333 six, 0.500000 none
  EXPECT_EQ(m.isym(1), 85);
  write_par(m, "out.inp");
  const auto l = lines(get("out.inp"));
  // The title has 33 characters and is written padded with blanks to 80.
  EXPECT_EQ(l[1], "!  hello PARAMETER FILE of a test" + std::string(47, ' '));
  EXPECT_EQ(l[4], "   ABC      MODEL   1  2  3  4");
  // The level goes out as 4 although 3 was read, which is why the populations below are filled up
  // from 17 to 26.
  EXPECT_EQ(l[6], "USAGE      1   2  4   1   0   1   0   0   1   0     0   0   0  0");
  // The site code 85 that was read goes out as 81. Only lpseudo, set in the test of negative
  // values, keeps the model's own code.
  EXPECT_EQ(l[9], "O(1)      3 2   1   1   1 2  1  1 4  81   0  0.123400  0.333333  0.500000 1.0000");
  EXPECT_EQ(l[10], "  0.012000  0.000000  0.000000  0.000000  0.000000  0.000000");
  // Populations with six decimals, as the refinement writes them.
  EXPECT_EQ(l[12], "  0.900000  1.000000  1.100000  1.200000  1.300000  1.400000  1.500000  0.000000  0.000000  0.000000");
  // The 26 populations take rows of ten, ten and six. Row two begins with number 11, 0.9, and ends
  // in three zeros after number 17; this last row is all filling.
  EXPECT_EQ(l[13], "  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000");
}

TEST_F(Files, ParameterFileFailures) {
  struct Case {
    std::string text;
    const char* message;
  };
  // A valid start for one atom at level 0. Cases add lines to it, so that reading gets past the
  // earlier checks and stops at the line under test.
  const std::string head = "VQPARFILE VERSION  2\n   X MODEL 0 0 0 0\nLIMITS nat 1 ntx 1 lmx 0 nzz 1 nto 0 nsc 1 ntb 1 nov 1\n";
  const std::string usage = "USAGE      1   2  0   0   0   1   0   0   1   0     0   0   0  0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0\n";
  const Case cases[] = {
      {"no version line\n", "Problem with MODEL line"},
      {"VQPARFILE VERSION  x\n", "Issue with parfile version"},
      {"VQPARFILE VERSION  2\n   X  1 2 3 4\n", "Problem with MODEL line"},
      {"VQPARFILE VERSION  2\n   X MODEL 0 0 0 0\nLIMITS nat 1\n", "Problem with LIMITS line"},
      {std::string(head + "USAGE 1 2\n"), "Problem with LIMITS line"},
      {std::string(head + usage + "A  1 2 3\n"), "Problem with atomic coordinates line #1"},
      {std::string(head + usage + "A        1 1 1 1 1 2 1 1 0 81 0 0.1 0.2 0.3 1.0\nx\n"),
       "Problem with thermal parameter line #1"},
      {std::string(head + usage + "A        1 1 1 1 1 3 1 1 0 81 0 0.1 0.2 0.3 1.0\n0.01\n1 2 3\n"),
       "Problem with thermal parameter line #2"},
      {std::string(head + usage + "A        1 1 1 1 1 2 1 1 0 81 0 0.1 0.2 0.3 1.0\n0.01\n4.0\n"),
       "Problem with thermal parameter line #3"},
      {std::string(head + "USAGE      1   2  6   0   0   1   0   0   1   0     0   0   0  0\n"),
       "Multipole level 6 of the USAGE line above 4"},
      {std::string(head + "USAGE      1   2  0   0   0   1   0   0   1   0     0   0   0  3\n"),
       "USAGE declares 3 dummy atoms - room for 2 (twice the atoms)"},
      {"VQPARFILE VERSION  2\n   X MODEL 0 0 0 0\nLIMITS nat 1 ntx 1 lmx 5 nzz 1 nto 0 nsc 1 ntb 1 nov 1\n"
       "USAGE      1   2  0   1   0   1   0   0   1   0     0   0   0  0\n",
       "LIMITS lmx 5 asks for more than 6 kappa values per set"},
  };
  for (const Case& c : cases) {
    put("vq.inp", c.text);
    // A new model for every case, so that neither a message nor a size left by the case before can
    // satisfy the check.
    Model m;
    EXPECT_EQ(vq::site::rdvqpar(m), 1) << c.text;
    EXPECT_EQ(m.errmess, c.message) << c.text;
  }
  // The last case left its file behind, and the missing-file message needs the name to be gone.
  std::filesystem::remove("vq.inp");
  Model m;
  EXPECT_EQ(vq::site::rdvqpar(m), 1);
  EXPECT_EQ(m.errmess, " VQ.INP not found");
}

TEST_F(Files, InputPrecisionSetsIntol) {
  struct Case {
    const char* x;
    int intol;
  };
  // Coordinates in the writer's columns (44-53, 54-63, 64-73); the fractions
  // 0, 1/2, 1/4, 3/4 and the eighths written with six decimals do not count.
  for (const Case c : {Case{"  0.123400", 4}, Case{"  0.333333", 6}, Case{"  0.100000", 1}, Case{"  0.500000", 6},
                       Case{"  0.875000", 6}, Case{" -0.120000", 2}, Case{"  0.000010", 5}}) {
    Model m;
    m.na = 1;
    // The text before x is exactly 43 characters long and x brings ten, so x fills columns 44 to
    // 53. A change to the prefix must keep its length.
    const std::string line = "C(1)      3 2    1   1   1 2  1  1 4 81   0" + std::string(c.x) + "  0.250000  0.000000 1.0000";
    vq::site::getintol(m, line);
    EXPECT_EQ(m.intol, c.intol) << line;
  }
  // With more than 999 atoms the atom numbers take six columns.
  Model m;
  // The atom count has to be in the model before the call, since it tells getintol which columns
  // to look in.
  m.na = 1000;
  vq::site::getintol(m, "C(1)      3 2  1001     1     1 2  1  1 4 81     0  0.123000  0.250000  0.000000 1.0000");
  EXPECT_EQ(m.intol, 3);
}

TEST_F(Files, AbsorptionTableSkipsComments) {
  // A comment line is passed over; a line that does not read stops the run (the bad-input table of vqsite).
  // The file stays for the driver to remove once the results are in place.
  put("muabs.dat", "C           1.250000000000\n! a comment\nO           2.500000000000\nH           9.0\n");
  Model m;
  // Two coefficients are wanted. The comment line takes no slot, so O lands in abscoef(2), and the
  // H line after it is left over.
  m.kv[9] = 2;
  m.allocatemodel(1, 0, 0, 2);
  vq::site::rdabscoef(m);
  EXPECT_DOUBLE_EQ(m.abscoef(1), 1.25);
  EXPECT_DOUBLE_EQ(m.abscoef(2), 2.5);
  EXPECT_FALSE(m.muabs_missing);
  EXPECT_TRUE(exists("muabs.dat"));
  std::filesystem::remove("muabs.dat");
  // The same model is read into three times with different outcomes, so each call has to set both
  // flags afresh and not just raise one.
  vq::site::rdabscoef(m);
  EXPECT_TRUE(m.muabs_missing);
  EXPECT_FALSE(m.muabs_none);
  // No coefficient, and why (time-of-flight data): none applies.
  put("muabs.dat", "! no coefficient\n!  as none applies\n");
  vq::site::rdabscoef(m);
  EXPECT_FALSE(m.muabs_missing);
  EXPECT_TRUE(m.muabs_none);
  // The comment lines are stripped of their mark and leading blanks and joined by a semicolon.
  EXPECT_EQ(m.muabs_note, "no coefficient; as none applies");
}

TEST_F(Files, MasterFileTablesAndSections) {
  put("vq.mas",
      "! comment\n"
      "cell 5.0 6.0 7.0 90 100 90\n"
      "CELLSD 0.1 0.1 0.1 0 0 0\n"
      "LATT C P\n"
      "   module *vqfit\n"
      "ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n"
      "A1       DUM1      Z  A1       DUM2     Y   R   2  1   1   4  NO       a2\n"
      "A2       A1        z  A2       A1       Y   R   3  2   2   3  A1(2)\n"
      "DUM1      0.100000  0.200000  0.300000\n"
      "DUM2      0.400000  0.500000  0.600000\n"
      "END ATOM\n"
      "\n"
      "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----\n"
      "A1      111 111111 0000000000 000000000000000 10 111 11111 1111111 111111111\n"
      "! skipped\n"
      "A2      101 111000 1000000000 000000000000000 10 000 11111 0000000 111111111\n"
      "   end vqfit\n"
      "   MODULE VQSTA\n"
      "SELECT   *merge  zero  remove  *absent  cryph\n"
      "   END  VQSTA\n");
  Model m;
  m.allocatemodel(2, 1, 1, 2);
  m.na = 2;
  // The reader counts the dummies it finds in the table, so the count starts at zero, while the
  // atom count and names are already in the model for the tables to be held against.
  m.nad = 0;
  m.atom(1) = "A1";
  m.atom(2) = "A2";
  vq::site::rdvqmas_model(m);
  ASSERT_EQ(m.error, 0) << m.errmess;
  EXPECT_EQ(m.cell, (std::array<double, 6>{5, 6, 7, 90, 100, 90}));
  // Only beta differs from 90, so the volume is 210 x sin 100 degrees, about 206.8.
  EXPECT_NEAR(m.cellvol, 5 * 6 * 7 * std::sin(100 * m.dtor), 1e-9);
  EXPECT_EQ(m.nad, 2);
  // The count is kept twice, in nad and in kv[14], and both must change together.
  EXPECT_EQ(m.kv[14], 2);
  EXPECT_EQ(m.dumn(2), "DUM2");
  EXPECT_EQ(m.dxyz(2, 3), 0.6);
  // Axis atoms: dummies count after the atoms.
  EXPECT_EQ(m.nax(1), 3);
  EXPECT_EQ(m.nay1(1), 1);
  EXPECT_EQ(m.nay2(1), 4);
  EXPECT_EQ(m.icor1(1), 3);
  EXPECT_EQ(m.icor1(2), 0);  // lower-case letter
  EXPECT_EQ(m.jtf(2), 3);
  EXPECT_EQ(m.lmax(2), 3);
  EXPECT_EQ(m.ichcon(1), 2);  // CHEMCON a2, any case
  // This row has 12 words, with A1(2) under the SITESYM heading, and it is still taken as the
  // chemical constraint.
  EXPECT_EQ(m.chmcn(2), "A1(2)");
  // The 60 flags run on across the groups: 1-3 xyz, 4-9 U2, 10-19 U3, 20-34 U4, 35-36 M, then the
  // multipoles. Flag 10 is thus the first of U3 and flag 36 the second of M.
  EXPECT_EQ(m.rkey(1, 10), 0);
  EXPECT_EQ(m.rkey(2, 2), 0);
  EXPECT_EQ(m.rkey(2, 10), 1);
  EXPECT_EQ(m.rkey(2, 36), 0);

  vq::site::rdvqmas_commands(m);
  ASSERT_EQ(m.error, 0);
  // The comment line between the KEY rows is kept and counted, as are the module and end lines.
  EXPECT_EQ(m.sections[0].size(), 12u);  // the blank line is dropped
  EXPECT_EQ(m.sections[0].front(), "   module *vqfit");
  // The vector counts from 0 and wrmodule from 1, so this is the section written below as number
  // 9.
  EXPECT_EQ(m.sections[8].size(), 3u);
  EXPECT_TRUE(m.sections[1].empty());
  // An atom on a special position leaves the VQSTA section as it was:
  // vqsta still leaves out the absences the space group forbids.
  m.numsp = 1;
  vq::OpenOptions opt;
  ASSERT_EQ(vq::units().open(60, "out.mas", opt), 0);
  vq::site::wrmasheaders(m, 60);
  vq::site::wrmodule(m, 60, 9);
  // Section 2 is empty, so after the VQSTA lines the output holds nothing but the two rows of 79
  // marks.
  vq::site::wrmodule(m, 60, 2);
  vq::units().close(60);
  EXPECT_EQ(get("out.mas"), "! comment\ncell 5.0 6.0 7.0 90 100 90\nCELLSD 0.1 0.1 0.1 0 0 0\nLATT C P\n"
                            "   MODULE VQSTA\nSELECT   *merge  zero  remove  *absent  cryph\n   END  VQSTA\n" +
                                std::string(79, '!') + "\n" + std::string(79, '!') + "\n");
}

TEST_F(Files, MasterFileFailures) {
  Model m;
  m.allocatemodel(2, 1, 1, 2);
  m.na = 2;
  m.atom(1) = "A1";
  m.atom(2) = "A2";
  // No master file has been put in the directory yet, so this call covers the missing file.
  vq::site::rdvqmas_model(m);
  EXPECT_EQ(m.error, 1);
  // Two complete rows of the fewest words allowed, 11, for cases that must get past the ATOM
  // table.
  const std::string atoms = "ATOM\nA1 A2 Z A1 A2 Y R 2 1 1 4\nA2 A1 Z A2 A1 Y R 2 1 1 4\n";
  struct Case {
    std::string text;
    const char* message;
  };
  // The name in a KEY row takes the first eight columns. In the row 'A1 111' the flags stand
  // inside that field, so the whole text is read as the name and does not match A1.
  const Case cases[] = {
      {"CELL 1 1 1 90 90 90\nATOM\nA1 A2 Z A1 A2 Y R 2 1 1 4\nEND ATOM\n",
       "FATAL: no. of atoms in VQ.MAS & parameter file are different!"},
      {"ATOM\nA1 A2 Z A1 A2 Y R 2 1 1\nA2 A1 Z A2 A1 Y R 2 1 1 4\nEND ATOM\n",
       "Atom line 1 of the ATOM table has fewer than 11 words"},
      {atoms + "DUM1 0 0\nEND ATOM\n", "Dummy-atom line 'DUM1 0 0' of the ATOM table does not hold a name and x, y, z"},
      {atoms + "DUM1 0 0 x\nEND ATOM\n", "Dummy atom DUM1: coordinate 'x' is not a number"},
      {atoms + "END ATOM\n", "No KEY table in the VQFIT section of vq.mas"},
      {atoms + "END ATOM\nKEY XYZ\nA1      111\n", "The KEY table of vq.mas ends before the row of atom 2"},
      // Rows that give other atoms' keys, or that do not read as flags.
      {atoms + "END ATOM\nKEY XYZ\nA2      111\nA1      111\n",
       "The KEY table of vq.mas has the row of A2 where atom 1, A1, stands in the ATOM table"},
      {atoms + "END ATOM\nKEY XYZ\nA1 111\n", "The KEY table of vq.mas has the row of A1 111 where atom 1, A1, stands in "
                                               "the ATOM table"},
      {atoms + "END ATOM\nKEY XYZ\nA1      1x1\n", "The KEY row of A1 in vq.mas does not read as its 60 flags: A1      1x1"},
  };
  for (const Case& c : cases) {
    put("vq.mas", c.text);
    // The model is shared by the cases, so dummies counted in an earlier one must not carry over.
    m.nad = 0;
    vq::site::rdvqmas_model(m);
    EXPECT_EQ(m.error, 1) << c.text;
    EXPECT_EQ(m.errmess, c.message) << c.text;
  }
  // vq_nefa.mas wins over vq.mas.
  put("vq.mas", "CELL 1 1 1 90 90 90\n");
  put("vq_nefa.mas", "CELL 2 2 2 90 90 90\n" + atoms + "END ATOM\nKEY XYZ\nA1      111\nA2      111\n");
  vq::site::rdvqmas_model(m);
  // The model still holds error 1 from the last case, so the reader must clear it. The KEY rows
  // with only three flags are accepted.
  EXPECT_EQ(m.error, 0) << m.errmess;
  EXPECT_EQ(m.vqmasfile, "vq_nefa.mas");
  EXPECT_EQ(m.cell[0], 2.0);
}

}  // namespace
