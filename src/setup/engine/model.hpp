// The set-up engine's shared records: the structure as the readers fill it,
// the atom definitions complete it and the three writers read it.
//
// One SetupModel is owned by the program and passed to every routine.  All
// per-atom, per-table and per-operator arrays are 1-based, as the atom,
// table and kappa-set numbers written into the files are: element 0 is unused
// (except lab[0], the dummy atom "DUM0"), so 0 can mean "none" in the axis
// atom and equivalence columns.  3x3 matrices are m[i][j] = element (i, j).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "common/symtools.hpp"

namespace vq::setup {

// Capacities of the engine.
inline constexpr int max_atoms = 10000;
inline constexpr int max_dummies = 1500;
inline constexpr int max_labels = 10010;  // atoms and dummy atoms, after label 0
inline constexpr int max_tables = 20;
inline constexpr int max_kappa = 100;
inline constexpr int max_scales = 99;
inline constexpr int max_symops = 192;
inline constexpr int max_lattice = 4;
inline constexpr int max_orbitals = 18;
inline constexpr int max_terms = 30;
inline constexpr int max_bank_names = 11500;

// The protocol files of the set-up programs (not opened through the file layer).
inline constexpr int error_channel = 99;    // ERROR: the reason a run failed
inline constexpr int warning_channel = 98;  // WARNING: warnings and comments

using vq::Vec3;
using vq::Mat3;

// Per-atom labels and codes (record atom).
struct AtomRecord {
  std::vector<Vec3> xdum = std::vector<Vec3>(max_dummies + 1);  // dummy-atom coordinates
  std::vector<double> sof = std::vector<double>(max_atoms + 1);
  // The local axes: icor1 the axis towards ATOM0 (nax), icor2 the axis in
  // the plane of that line and of the line from ATOM1 (nay1) to ATOM2 (nay2),
  // 1 X, 2 Y, 3 Z; a negative icor1 makes the frame left-handed.
  // ax1_reversed: the first axis points from ATOM0 to the atom (a CIF's
  // "-X"), which vq.mas writes as -X and vq.inp as a negative first code.
  std::vector<int> icor1 = std::vector<int>(max_atoms + 1);
  std::vector<int> icor2 = std::vector<int>(max_atoms + 1);
  std::vector<char> ax1_reversed = std::vector<char>(max_atoms + 1, 0);
  std::vector<int> nax = std::vector<int>(max_atoms + 1);
  std::vector<int> nay1 = std::vector<int>(max_atoms + 1);
  std::vector<int> nay2 = std::vector<int>(max_atoms + 1);
  std::vector<int> itp = std::vector<int>(max_atoms + 1);    // 1 iso, 2 aniso, 3/4 Gram-Charlier; -1 riding
  std::vector<int> itbl = std::vector<int>(max_atoms + 1);
  std::vector<int> ikap = std::vector<int>(max_atoms + 1);
  std::vector<int> lmax = std::vector<int>(max_atoms + 1);
  std::vector<int> isite = std::vector<int>(max_atoms + 1);
  std::vector<int> ichcon = std::vector<int>(max_atoms + 1);
  std::vector<int> kaptb = std::vector<int>(max_kappa + 1);
  std::array<int, 6> ukey{};
  std::vector<std::string> lab = std::vector<std::string>(max_labels + 1);  // 8 characters at most
  // The label as the structure file gives it, where the reader changed it
  // (C made C(1)): the atom definitions name it in their warnings.  Input
  // order; blank where the reader keeps none.
  std::vector<std::string> lab_read = std::vector<std::string>(max_atoms + 1);
};

// Model parameters (record param).
struct ParamRecord {
  std::vector<Vec3> xyz = std::vector<Vec3>(max_atoms + 1);
  std::vector<std::array<double, 6>> uij = std::vector<std::array<double, 6>>(max_atoms + 1);  // U11 U22 U33 U12 U13 U23
  std::vector<std::array<double, 10>> cijk = std::vector<std::array<double, 10>>(max_atoms + 1);
  std::vector<std::array<double, 15>> dijkl = std::vector<std::array<double, 15>>(max_atoms + 1);
  std::vector<std::array<double, 26>> pop = std::vector<std::array<double, 26>>(max_atoms + 1);  // Pv, P00, dipoles ...
  std::vector<std::array<double, 6>> kappa = std::vector<std::array<double, 6>>(max_kappa + 1);
  std::array<double, 7> ext{};
  double ovthp = 0.0;
  std::array<double, max_scales + 1> scale{};  // scale[1..99]
};

// Counts and switches (record npar).  nat .. ndum form the USAGE record of
// the parameter-file header, with the unused slots written as 0.
struct CountRecord {
  double vflag = 0.0;  // 99: a VANTI file delivered the complete model
  int nat = 0;
  int idptyp = 0;  // 0 U, 1 B, 2 BETA
  int lmx = 0;
  int nkap = 0;
  int nto = 0;
  int nscale = 1;
  int ntab = 0;
  int nops = 0;    // operators in SymRecord, identity included
  int nunk = 0;
  int ndum = 0;
  int vanti1 = 0;                 // the first of the integers read from a VANTI file
  int isort = 0;                  // vq.hkl order: 0 as read, 1 sin(theta)/lambda, 2 index key
  int ilatt = 0;                  // lattice code of the LATT card (negative: acentric)
  std::array<int, 3> vanti3{};    // further integers read from a VANTI file
  int nopsx = 0;                  // operators after the centrosymmetric expansion
};

// Character data (record ch3).
struct TextRecord {
  std::string srctyp;   // "SHELX", "CIF", "XTAL", "VANTI" or blank
  std::string cid;      // compound id, 8 characters
  std::string fname;    // file named by FILE (70 characters)
  std::string date;     // dd-Mon-yy
  std::string fform;    // record format named by FORMAT (70 characters)
  std::string bnkname;  // databank name or key
};

// Element names of the scattering tables (record ch).
struct TableNames {
  std::array<std::string, max_tables + 1> tabnam;
  std::array<std::string, max_tables + 1> unknam;
  // "D" or "T" for a table of H that carries that isotope's neutron
  // scattering length (neutron data); "" for every other table.
  std::array<std::string, max_tables + 1> isotope;
};
inline constexpr std::array<char, 4> cax = {' ', 'X', 'Y', 'Z'};  // cax[k]: letter of axis code k

// Channel numbers (record inout); the file layer may assign others.
struct Channels {
  int lunin = 11;   // vq_set.inp
  int lunout = 12;  // vq_set.out
  int lunmas = 3;   // vq.mas
  int lunstr = 0;   // structure or reflection file being read
};

// Constants (record const).
struct Constants {
  double pi = 3.141592654;
  double twopi = 6.28318531;
  double fourpi = 12.5663706;
  double twopi2 = 19.7392088;
  double eightpi2 = 78.9568352;
  double rad = 0.017453292;  // degrees to radians
  double bohr = 0.529177;
  double wave = 0.71073;     // wavelength for f', f'' and absorption unless a reader sets another
  double tiny = 1e-10;
  double half = 0.5;
  double one = 1.0;
  double one2 = 1.0;
  double dmsda1 = 1.1;
  double dmsda2 = 1.8;
};

// The cell and everything derived from it (record metric), filled by celm.
// cell holds a, b, c and alpha, beta, gamma in degrees as given; celm never
// changes it, so a later CELL line that gives fewer values keeps the others.
struct Metric {
  std::array<double, 6> cell{10.0, 10.0, 10.0, 90.0, 90.0, 90.0};
  Vec3 cosang{};   // cos alpha, cos beta, cos gamma
  Vec3 ang{};      // alpha, beta, gamma in degrees
  Vec3 rabc{};     // a*, b*, c*
  Vec3 rcos{};     // cos alpha*, cos beta*, cos gamma*
  Vec3 rang{};     // alpha*, beta*, gamma* in degrees
  Mat3 g{};        // metric tensor
  Mat3 gr{};       // reciprocal metric tensor
  std::array<double, 6> stl{};  // (sin(theta)/lambda)^2 coefficients
  Mat3 m{};        // orthogonalisation matrix
  Mat3 md{};       // M diag(a*, b*, c*)
  std::array<double, 6> tf{};   // 2pi^2 a*^2 .. 4pi^2 b*c*
  Mat3 d{};        // diag(a*, b*, c*)
  double vol = 0.0;
  // Where the card that gave the cell, and the one that gave its s.u.,
  // stand ("shelx.ins line 2"; "" while none has): vq.mas holds one of each.
  std::string cell_at;
  std::string cellsd_at;
};

// Gram-Charlier scale factors (record prt): pi a*, pi b*, pi c*, then the
// 6 second-, 10 third- and 15 fourth-order products.
using GramCharlierFactors = std::array<double, 34>;

// Symmetry operators as read (record sym): ops[1..nops], ops[1] the identity;
// tlat[0..nlt-1] the lattice translations, tlat[0] the null vector.
struct SymRecord {
  std::vector<SymOp> ops = std::vector<SymOp>(1);
  std::array<Vec3, max_lattice> tlat{};
  int nlt = 1;
  // For the messages about the operators as read: where operator k came
  // from (source[k], "xtal.inp line 4: the card \"SYMTRY Y,X,2/3-Z\""; ""
  // or beyond the end when not known), and where the lattice was given
  // (lattice_at, "" while no card has given it).
  std::vector<std::string> source;
  std::string lattice_at;
};

// Multipole model read from a CIF (record cifin).
struct CifModel {
  std::vector<std::array<double, 6>> rkappa = std::vector<std::array<double, 6>>(max_atoms + 1);
  std::vector<std::array<double, 5>> zetacif = std::vector<std::array<double, 5>>(max_atoms + 1);
  std::vector<std::array<double, 5>> cifn = std::vector<std::array<double, 5>>(max_atoms + 1);
};

// Per scattering table (record factor).
struct FactorRecord {
  std::array<double, max_tables + 1> fp{};
  std::array<double, max_tables + 1> fpp{};
  std::array<std::array<double, 13>, max_tables + 1> sphc{};
  std::array<double, max_tables + 1> bn{};
};

// Databank radial functions per scattering table (record wavef), orbitals in
// the order 1S 2S 3S 4S 2P 3P 4P 3D 4D 4F 5S 5P 6S 6P 5D 7S 6D 5F.
struct WaveRecord {
  using Terms = std::array<std::array<double, max_terms>, max_orbitals>;
  using TermPowers = std::array<std::array<int, max_terms>, max_orbitals>;
  std::array<Terms, max_tables + 1> wsl2{};
  std::array<Terms, max_tables + 1> wsl1{};
  std::array<double, max_tables + 1> rad{};
  std::array<std::array<int, max_orbitals>, max_tables + 1> nterm{};
  std::array<TermPowers, max_tables + 1> npow{};
  std::array<std::array<int, max_orbitals>, max_tables + 1> nocc{};  // negative: valence orbital
  std::array<int, max_tables + 1> nval{};
};

// Operators of the structure as matched against the space-group table, and
// the result of the identification (module symm).  Rotations are held like
// SymOp's, row J holding the coefficients of x, y, z.
struct Symm {
  std::vector<SymOp> ops;  // ops[0 .. nsym-1]
  int nsym = 0;
  int icent = 0;   // 1 centrosymmetric
  int ispgr = 0;   // space-group number, 0 when not identified
  int icryst = 0;  // 1 triclinic .. 7 cubic
  int ipolar = 0;  // polar-axis case 0 none, 1 all, 2 ab, 3 ac, 4 bc, 5 c, 6 b, 7 a
  std::array<int, 3> lpolar{};
  std::array<int, 3> polarkey{1, 1, 1};  // 0 for a polar axis
  std::string cpolar1 = "none";
  std::string cpolar2;
  std::string crystalsystem;
  std::string cent;  // "Y" or "N" after an identification
  double symmtol = 0.001;
  // The identified row of the table, its lattice letter (P, A, B, C, I, F,
  // R), and where its origin lies in the coordinates read: the origin the
  // set-up moves to (zero when the structure is given in the table's
  // origin).  lcif: the identification was of a CIF's full list (record sym
  // holds every operator) rather than of cards and a LATT code.
  int row = 0;
  std::string lattice;
  Vec3 origin{};
  int lcif = 0;

  void symminit() { *this = Symm{}; }
};

// Reflections (module reff), 1-based: ih[1..nref].
struct Reff {
  std::vector<int> ih, ik, il, isc, indx;
  std::vector<double> fo, sfo, tbar, wavel, arrin;
  std::vector<std::array<double, 6>> dc;
  int nrefs = 0;
  int nref = 0;
  int krfi = 6;
  int fsq = 0;
  int lneutron = 0;
  int ltof = 0;
  std::string radtype = "x-ray";
  std::array<int, 3> indexr{};

  // Room for n reflections (1 for n <= 0): batch 1, sort index 0,
  // wavelength 0, mean path length 0.05; nref = 0.
  void allocatereff(int n);
  void deallocatereff();
  // Appends a reflection (nref + 1, within nrefs); its batch, mean path
  // length and the rest keep what they hold.  Returns its number.
  std::size_t add(int h, int k, int l, double f, double sigma);
};

// Scattering data a structure file gives for an element and the set-up
// replaces by its own tables (SHELX's DISP lines and SFAC lines of the
// explicit form): the atom definitions name each against what they take.
struct GivenScattering {
  std::string where;        // "shelx.ins line 7"
  std::string text;         // the line as typed
  std::string element;      // as written ("Cu", "CU", "$Cu")
  bool factor = false;      // an explicit SFAC line: a form factor of its own
  bool dispersion = false;  // f' or f'' (or both) are given
  double fp = 0.0, fpp = 0.0;
  bool fp_given = true, fpp_given = true;  // a CIF may give one of them
  bool length = false;      // a neutron scattering length is given (fm)
  double b = 0.0;
};

struct SetupModel {
  AtomRecord atom;
  ParamRecord param;
  CountRecord npar;
  TextRecord ch3;
  TableNames ch;
  Channels inout;
  int isortat = 1;    // 1: atoms grouped by scattering table
  std::string vqanox; // path of the dispersion program, from executable.info
  Constants cnst;
  Metric metric;
  GramCharlierFactors prt{};
  SymRecord sym;
  std::vector<double> occ = std::vector<double>(max_atoms + 1, 1.0);
  CifModel cifin;
  FactorRecord factor;
  WaveRecord wavef;
  Symm symm;
  Reff reff;
  long label_serial = 0;  // the last number given to a CIF label without one
  std::string atom_file;  // the file the atoms were read from, for the messages about them
  // The LATT and SYMM cards of vq.mas as the readers give them, held until
  // the operators are final (a moved origin changes them) and written
  // before the BANK card.
  std::vector<std::string> symcards;
  // The CIF's _chemical_formula_sum ("" without one), and the atoms (input
  // order) whose element only their label tells (no type symbol): such an
  // element must be one of the formula's.
  std::string formula;
  std::vector<char> element_from_label = std::vector<char>(max_atoms + 1, 0);
  std::vector<GivenScattering> given_scattering;
};

}  // namespace vq::setup
