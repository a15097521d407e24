// The data groups of the refinement program and the one object that owns them.
//
// Each group of the refinement keeps the names its routines use (atoms::nax,
// parame::kxyz, npar::nq ...): here a struct per group, with its allocate and
// release members, held as a member of Model.  The program creates one Model
// and passes it explicitly to every routine of the refinement; nothing lives
// at file scope.  Arrays have Fortran bounds and first-index-fastest layout
// (farray.hpp).  Dimensions are fixed once, from the size pre-pass, before any
// array is created (Model::create).
//
// The normal-matrix sized arrays (deriv::am, deriv::amtmp, con0::ami), whose
// order is the variable limit nov, are not created with their groups: nov
// defaults to 11500 when the master file has no KEY table, and three such
// matrices would take 3 GB before any work is done.  They are created by
// their first user (deriv::creatematrix, con0::createami) for the number of
// variables actually needed.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/farray.hpp"
#include "common/ueq.hpp"

namespace vq {
class WorkerPool;
}

namespace vq::refine {

// The suite's bounds-checked arrays, under the names the refinement uses.
using vq::Array1;
using vq::Array2;
using vq::Array3;
using vq::ext;
using vq::FArray;

inline constexpr int norb = 18;   // orbitals of a scattering table
inline constexpr int nsc = 99;    // scale-factor slots
inline constexpr int lmax = 4;    // highest multipole level
inline constexpr int nslots = 60; // atomic parameter slots
inline constexpr int max_section_lines = 10000;
inline constexpr int max_symops = 24;
inline constexpr int max_bank_elements = 200;
inline constexpr int max_reset_kappa = 50;

// Number of entries of the flat parameter vector for the limits nat, nzz.
inline int npar1_size(int nat, int nzz) { return 60 * nat + 6 * nzz + 107; }

// Sizes and file units.
struct Nparame {
  int newnat = 0, newndum = 0, newnfunc = 0, newngp = 0, newncst = 0;
  int newnov = 0, newnzz = 0, newntb = 0;
  int newnresetbond = 0, newnref = 0;  // RESET BOND pair limit, reflection-file lines
  int lref = 3;   // vq.hkl
  int molp = 4;   // parameter file
  int ncif = 7;   // CIF output
  int iwbn = 8;   // databank
  int ltmp = 9;   // reflection scratch file
  int ninp = 11;  // master-file reading (51 while the section parser runs)
  int nout = 12;  // listing vq_fit.out
  void setunits();
};

struct Atoms {
  std::vector<std::string> atom;  // (nat + ndum) labels
  Array1<int> icor1{"atoms::icor1"}, icor2{"atoms::icor2"}, nax{"atoms::nax"}, nay1{"atoms::nay1"},
      nay2{"atoms::nay2"}, jtf{"atoms::jtf"}, itbl{"atoms::itbl"}, isfz{"atoms::isfz"}, npol{"atoms::npol"},
      isym{"atoms::isym"}, ichcon{"atoms::ichcon"}, npolup{"atoms::npolup"};
  Array1<int> ifz{"atoms::ifz"};          // (nzz)
  Array1<double> amu{"atoms::amu"};       // (nat)
  Array2<double> d{"atoms::d"};           // (9, nat)
  Array2<double> xyzd{"atoms::xyzd"};     // (ndum, 3)
  bool allocated = false;
  void allocateatoms(int nat, int ndum, int nzz);
  void deallocateatoms();
  void clear();  // values 0, labels blank
  // Label i (1-based) of the atom list.
  std::string& label(int i);
};

struct Parame {
  Array2<double> xyz{"parame::xyz"}, b2{"parame::b2"}, b3{"parame::b3"}, b4{"parame::b4"}, pa{"parame::pa"};
  Array2<int> kxyz{"parame::kxyz"}, kb2{"parame::kb2"}, kb3{"parame::kb3"}, kb4{"parame::kb4"}, kpa{"parame::kpa"};
  Array2<double> z{"parame::z"};   // (0:5, nzz)
  Array2<int> kz{"parame::kz"};
  std::array<double, 7> ec{};      // ec[e-1]: EXT11 .. RHOEX
  std::array<int, 7> kec{};
  double to = 0.0;
  int kto = 0;
  std::array<double, nsc> sc{};    // sc[q-1]
  std::array<int, nsc> ksc{};
  Array1<int> ivar{"parame::ivar"};      // (nov)
  Array1<double> par1{"parame::par1"};   // flat parameter vector
  Array1<int> kpar1{"parame::kpar1"};
  Array2<double> par{"parame::par"};     // (n, 60)
  Array2<int> kpar{"parame::kpar"};
  int jparxyz = 0, jparb2 = 0, jparb3 = 0, jparb4 = 0, jparpa = 0, jparz = 0, jec = 0, jto = 0, jsc = 0;
  bool allocated = false;

  void allocateparame(int nat, int nzz, int nsc_, int nov);
  void deallocateparame();
  void allocate_par1(int n);
  void deallocate_par1();
  void allocate_par(int n);
  void deallocate_par();
  void clear();
  void indexpar1(int nat, int nzz);
  void setpar1(int nat, int nzz);
  void setvar1(int nat, int nzz);
  void setkpar1(int nat, int nzz);
  void setkpa(int nat, int nzz);
};

// Names of the 75 parameter slots.
struct Lab {
  std::array<std::string, 75> label;
  void initialize_lab();
  // Slot index (1..75) of a name (compared on 5 characters), 0 when none.
  int find(std::string_view name) const;
};

struct Eparameter {
  Array2<double> epar{"eparameter::epar"};  // (nat, 60)
  Array2<double> ez{"eparameter::ez"};      // (0:5, nzz)
  std::array<double, 7> eec{};
  // Per atom (0-based) the covariances of its six U, as the covariance
  // file holds them (single precision), for the s.u. of U_eq.
  std::vector<UCovariance> ucov;
  void allocateeparameter(int nat, int nzz);
  void deallocateeparameter();
};

struct Key {
  Array2<int> kp{"key::kp"};    // (nat, 11)
  Array1<int> kzz{"key::kzz"};  // (nzz)
  void allocate_key(int nat, int nzz);
  void deallocate_key();
};

struct Ato123 {
  std::vector<std::string> ato0, ato1, ato2, atoc;  // (nat), 0-based storage
  std::vector<std::string> spelled;  // (nat) the parameter file's labels as it spells them, in its order
  bool allocated = false;
  void allocateato123(int nat);
  void deallocateato123();
};

struct Zdummy {
  Array2<double> dumcoo{"zdummy::dumcoo"};  // (ndum, 3)
  Array2<double> zdum{"zdummy::zdum"};      // (0:5, nzz), created by the scattering tables
  bool lzdum = false;
  void allocatedummy(int ndum);
  void deallocatedummy();
};

struct Modmpol {
  Array1<double> mpol{"modmpol::mpol"}, mtf{"modmpol::mtf"};
  // The parameters and the highest multipole level of the refined model
  // while the structure factors of another model are computed (fcmodel).
  std::vector<double> saved_par1;
  int saved_npolmax = 0;
  void allocatempol(int nat);
  void deallocatempol();
};

struct Modnfz {
  Array1<int> nfz{"modnfz::nfz"};
  void allocatenfz(int nzz);
  void deallocatenfz();
};

// One linear constraint on the values: the sum over its terms of
// coefficient x value = z, the terms on the variables and, with their
// values, on parameters the KEY table keeps fixed.  A row whose z is the
// start's own value ties the shifts only (riding hydrogen atoms, KEEP
// charge).
struct ConstraintRow {
  std::string name;                          // "CON 3", "KEEP charge GROUP1", ...
  std::vector<std::pair<int, double>> terms;  // (variable, coefficient)
  double z = 0.0;                             // the right side as written
  bool keeps_start = false;  // z is the value the start gives (KEEP charge)
  std::vector<std::pair<int, double>> fixed;  // (parameter number, coefficient) of fixed terms
  std::string text;                           // where it was written and how, for messages
  bool card = false;                          // the row of a CON card
};

// A term of a CON card: the parameter number of the flat parameter vector,
// its coefficient, and whether the KEY table keeps the parameter fixed (it
// then stays in the equation with its value).
struct ConTerm {
  int par = 0;
  double coef = 0.0;
  bool fixed = false;
};

// A CON card as read, its terms in the order written.
struct ConCard {
  std::vector<ConTerm> terms;
  double z = 0.0;
  std::string text;  // "vq.mas, line 40: CON 1 M1/1 = 5.0"
};

// User constraints (CON) and the constraint elimination's results.
struct Con0 {
  int nco = 0;                 // CON cards kept (cards.size())
  std::vector<ConCard> cards;
  int nov = 0;                 // variable limit (the length of zco, ico, inc, indxc)
  Array1<int> ico{"con0::ico"}, icop{"con0::icop"}, inc{"con0::inc"}, indxc{"con0::indxc"};
  Array1<double> sqm{"con0::sqm"}, zco{"con0::zco"};
  // (n, n) for the n variables: the null-space basis, then the inverse of
  // the normal matrix (createami).
  Array2<double> ami{"con0::ami"};
  // The pair values of each KEEP RIGID / INTRA entry (1e-4 A^2 units
  // applied; none for RIGID), in the order of con1::nrgrp.
  std::vector<std::vector<double>> links;
  void initialize_con0(int nov);
  void deallocatecon0();
  // Creates ami of order n (the variables of the run).
  void createami(int n);
  // Creates the row-indexed sparse store sqm / icop of n entries.
  void createsparse(std::size_t n);
  // The rows as the variable list built them, before their elimination
  // (meet_constraints); whether variable v takes part in one.
  std::vector<ConstraintRow> rows;
  bool constrains(int v) const;
};

struct Con1 {
  Array2<int> ngr{"con1::ngr"};  // (ngp, 0:nat)
  int ngrm = 1;
  Array1<int> ncgrp{"con1::ncgrp"}, nrgrp{"con1::nrgrp"}, nsgrp{"con1::nsgrp"};
  int ncgm = 0, nrgm = 0, nsgm = 0;
  Array1<int> iconz{"con1::iconz"};  // (nzz)
  void initialize_con1(int nat, int nzz, int ngp);
  void deallocatecon1();
  // Checked stores for the group and KEEP input: a group number outside
  // 1..ngp, a member beyond the atom limit, a kappa set outside 1..nzz or a
  // group list longer than ngp throws vq::Error naming the limit.
  void setmember(int n, int k, int atom);
  void keepkappa(int set);
  // Appends group g to a KEEP list (ncgrp/ncgm, nrgrp/nrgm or nsgrp/nsgm).
  void addgroup(Array1<int>& list, int& count, int g);
};

struct Group {
  Array1<double> grch{"group::grch"};  // (0:ngp)
  void allocategrch(int ngp);
  void deallocategrch();
};

struct Resetb {
  int iresb = 0;
  Array1<int> irat1{"resetb::irat1"}, irat2{"resetb::irat2"};
  Array1<double> resb{"resetb::resb"};
  void allocateresetb(int nresetbond);
};

struct Npar {
  int na = 0, nad = 0, nas = 0, nz = 0, ntbl = 0, ns = 0, nt = 0, latt = 1, nq = 1, nqq = 0, nv = 0, ncon = 0;
  int nc = 0, npolmax = 0, ntmx = 0, nto = 0, next = 0, iext = 0, itypex = 1, idistr = 1, imosaic = 0;
  int igod = 1, isolv = 1;
  std::array<int, 12> mode{};  // mode[m-1]
  double amult = 0.0;
  void initialize_npar();
};

struct Log {
  bool test = false, f2 = false, fcal = false, neu = false, cent = true, cu = false, cod = false, con = false;
  bool charge = false, rigid = false, intra = false, shape = false, kap = false, chem = false;
  std::array<bool, 3> lsav{};
  std::array<bool, 4> lexp{};
  bool lfour = false, msd = false;
  std::vector<bool> ansc;  // (ntb), 0-based storage
  void initializelog(int ntb);
};

struct Misc {
  std::array<double, 6> wght{};
  std::array<double, 20> skip{};   // skip[k-1]
  std::array<int, 10> warnings{};
  void initialize_misc();
};

struct Ch2 {
  std::array<std::string, 10> chskip;
  std::array<std::string, 6> chscan;
  void initialize_ch2();
};

struct Xprnt {
  std::array<std::string, 5> chprint;
  std::array<bool, 5> lprint{};
  std::array<double, 10> prt{};
  int nprt = 0;
  bool labssc = false;
  void initializexprnt();
};

struct Swat {
  bool lswat = false;
  double gswat = 0.0, uswat = 0.0;
};

struct Spem {
  double spemax = 0.0;
};

// Constants of the refinement.  Several are 4-byte real literals widened to
// 8 bytes; the widened value is the one the program has always used.
struct Const {
  double pi = 0, tpi = 0, fpi = 0, tpisq = 0, eps = 0, rad = 0, conv = 0, wave = 0;
  double cmin = 0, cmax = 0, dampkappa = 0, damplsq = 0, ecut = 0, convergence = 0;
  double rmdmin = 0, rmdmax = 0, ss1 = 0, ss2 = 0, gamma = 0;
  void setconst();
};

struct Ch3 {
  std::string cid, mid, fil, datu, tim;
};

struct Keywords {
  std::array<std::string, 100> table;
  Keywords();
};

// Key template: the KEY digits and model numbers pre-read from the section.
struct Keytemp {
  int natmpkey = 0;
  Array2<int> tempkey{"keytemp::tempkey"};    // (natmpkey, 60)
  Array2<int> tempkey4{"keytemp::tempkey4"};  // (natmpkey, 4)
  int globallmax = 4, globaltmax = 4;
  int nkeyignore = 0;
  // The parameters of constraint terms that the KEY keeps fixed, one entry
  // per term, named as the constraint names them (X/11).
  std::vector<std::string> keyfixed;
  std::array<bool, 6> lcontst{};
};

struct Resetkappa {
  bool lresetkappa = false, lresetkappaall = false, lresetkappaprime = false;
  int nresetk = 0;
  std::array<int, max_reset_kappa> reset_kappa_setno{};
  std::array<double, max_reset_kappa> reset_kappa_value{};
  bool lresetparameters = false;
};

struct Ch0 {
  std::vector<std::string> elem, typc, typv, typd;  // (ntb), 0-based storage
  std::array<std::string, norb> orbt;
  bool allocated = false;
  void allocatech0(int norb_, int ntb);
  void deallocatech0();
};

struct Wavefunction {
  Array2<int> nbf{"wavefunction::nbf"};          // (norb, ntb)
  Array3<int> nr{"wavefunction::nr"};            // (norb, nfunc, ntb)
  Array3<double> bx{"wavefunction::bx"}, bc{"wavefunction::bc"};
  Array2<int> ioc{"wavefunction::ioc"};          // (norb, ntb)
  Array1<int> ncor{"wavefunction::ncor"}, nval{"wavefunction::nval"}, zel{"wavefunction::zel"};
  Array1<double> rcv{"wavefunction::rcv"};
  Array2<int> ndop{"wavefunction::ndop"};        // (0:lmax, ntb)
  Array3<int> idop1{"wavefunction::idop1"}, idop2{"wavefunction::idop2"};  // (0:lmax, norb, ntb)
  void allocatewavefunction(int norb_, int nfunc, int ntb, int lmax_);
  void deallocatewavefunction();
};

struct Factor {
  Array2<double> fct{"factor::fct"};    // (200, ntb)
  Array3<double> fz{"factor::fz"};      // (200, lmax+2, ntb)
  Array2<double> zeta{"factor::zeta"};  // (0:lmax, ntb)
  Array2<int> nxr{"factor::nxr"};
  Array1<double> delfp{"factor::delfp"}, delfpp{"factor::delfpp"}, sctl{"factor::sctl"};
  Array2<double> sph{"factor::sph"};    // (13, ntb)
  Array2<double> fi{"factor::fi"}, dfdzz{"factor::dfdzz"};  // (lmax+3, nzz)
  int error = 0;
  // Per table (0-based): the orbital-exponent scale that the recomputed tables
  // of kappa (entry 0) and of kappa' of order l (entry l+1) carry after kappa
  // changes; 1 for a table as built at start.  Grown by newscat.
  std::vector<std::array<double, 6>> kscale;
  void allocatefactor(int ntb, int lmax_, int nzz);
  void deallocatefactor();
};

struct Pr {
  Array1<double> fac1{"pr::fac1"}, fac2{"pr::fac2"};  // (0:21)
  Array3<double> coef{"pr::coef"};                    // (10, 0:lmax, ntb)
  void allocatepr(int ntb);
  void deallocatepr();
};

struct Radialn {
  Array2<double> rn{"radialn::rn"};  // (2, nfunc)
  void allocatern(int nfunc);
  void deallocatern();
};

struct Hklpro {
  std::array<double, 24> anglm{};
  std::array<double, 12> sphr{};
  void set_sphr();
};

// Least-squares storage.  am is the normal matrix, row i of its upper
// triangle at (i-1)*nmat + j; amtmp the constraint rows during input and the
// work copy during the cycles.  Both are created by creatematrix for the
// number of variables in use.
struct Deriv {
  int nov = 0;   // variable limit
  int nmat = 0;  // order of am and amtmp once created
  Array1<double> am{"deriv::am"};
  Array1<double> v{"deriv::v"}, dv{"deriv::dv"}, dera{"deriv::dera"}, derb{"deriv::derb"};
  // The unscaled s.u. of the matrix that steered the shifts (damped with
  // DAMPLSQ); dera holds those of the undamped matrix in the final cycle,
  // the two are one otherwise.  The convergence figure compares the shifts
  // with these.
  Array1<double> deras{"deriv::deras"};
  Array2<double> amtmp{"deriv::amtmp"};
  void allocatederiv(int nov_);
  // Creates am (at least nzz + 12 nat + 74 entries) and amtmp for n variables
  // (n at most nov).
  void creatematrix(int n, int nat, int nzz);
  void deallocatederiv();
};

// A model of at least large_model_variables variables collects
// large_model_block reflections per block unless SIZE IREF_1 sets the size:
// the rank-k update of the normal matrix then runs near the speed of the
// machine on several threads (bench/refine).  Smaller models keep the
// default of 35.
inline constexpr int large_model_variables = 512;
inline constexpr int large_model_block = 512;

// The block of reflections that matset adds to the normal equations.  Column
// r of dera_1 (nov1 x iref_1) holds the derivatives of the block's reflection
// r, contiguous as the cycle loop stores them; dv1 the same multiplied by the
// square root of the reflection's weight.  pool: the threads of the rank-k
// update of large models, made by matset when first needed.  The block is
// made for the variables the run refines (the variable list, var), not for
// every key of the KEY table.
struct DerivMat {
  int nov1 = 0, iref_1 = 0;
  int nref = 0;              // reflection lines of vq.hkl: no block is longer
  int block_given = 0;       // SIZE IREF_1, 0 for the default
  Array2<double> dera_1{"deriv_mat::dera_1"}, dv1{"deriv_mat::dv1"};
  Array1<double> dsqrtw_1{"deriv_mat::dsqrtw_1"}, wdy_1{"deriv_mat::wdy_1"};
  std::shared_ptr<WorkerPool> pool;
  // (Re)creates the block for nv variables: nov1 = nv, iref_1 the rows of
  // SIZE IREF_1, else 35, or large_model_block from large_model_variables
  // variables on, at most nref.
  void allocatederivmat(int nv);
  void deallocatederivmat();
};

struct Solvetrtq {
  Array1<double> dtr{"solvetrtq::dtr"}, etr{"solvetrtq::etr"};
  void allocatesolvetrtq(int nov);
  void deallocatesolvetrtq();
};

struct DerivFocd {
  Array1<double> focd{"deriv_focd::focd"}, ph{"deriv_focd::ph"}, am1{"deriv_focd::am1"}, bm1{"deriv_focd::bm1"},
      am2{"deriv_focd::am2"}, bm2{"deriv_focd::bm2"};
  void allocatefocd(int nov, int nref);
  void deallocatefocd();
};

struct Refl {
  std::array<int, 3> ihkl{};
  int iq = 0;
  double fo = 0, sfo = 0, fo2 = 0, sfo2 = 0;
  int ndat = 0;
  std::array<double, 8> dat{};
  double sinthl = 0, sinth2 = 0, snlm = 0, a0 = 0, b0 = 0, akeep = 0, bkeep = 0, phase = 0;
  double fcs = 0, fcs2 = 0, extinc = 0, extink = 0, w1 = 0, w2 = 0, sw1 = 0, sw2 = 0;
};

struct Rfactors {
  int iref = 0;
  std::array<int, 3> jref{};
  int nskip = 0, kref = 0;
  std::array<int, 5> lpref{};
  double df = 0, dsqrtw = 0, wdy = 0;
  double r1num0 = 0, r1den0 = 0, r2num0 = 0, r2den0 = 0, r1num = 0, r1den = 0, r2num = 0, r2den = 0;
  double r1wnum = 0, r1wden = 0, r2wnum = 0, r2wden = 0, sig = 0, sig0 = 0;
  double r1 = 0, r2 = 0, r1w = 0, r2w = 0, r10 = 0, r20 = 0, errwt = 0, varshmax = 0;
  // The weighted sum of squares of the pass as accumulated (sig is lowered
  // by the solution to the sum its shifts are predicted to leave), and the
  // owner and label of the variable of varshmax.
  double sigpass = 0;
  std::string varshowner, varshlabel;
  void rfac2zero();
};

struct Times {
  using Triple = std::array<double, 3>;
  Triple tcal{}, tmat{}, tsolve{}, tstrf{}, total{};
};

struct Printout {
  std::vector<std::string> col;    // section lines, upper-cased (0-based storage)
  std::vector<std::string> stsym;  // (nat)
  bool allocated = false;
  void allocateprintout(int nat);
  void deallocateprintout();
};

// The cell constants and derived metrics (the first six: a, b, c, alpha, beta, gamma).
struct Metric {
  std::array<double, 76> m{};
  // Position p (1 to 76) as the refinement numbers them.
  double& operator()(int p) { return m[std::size_t(p - 1)]; }
  double operator()(int p) const { return m[std::size_t(p - 1)]; }
};

// Scale factors of the harmonic and Gram-Charlier displacement terms,
// positions 1 to 34 in the monomial order of prod.
struct Prt {
  std::array<double, 34> p{};
  double& operator()(int i) { return p[std::size_t(i - 1)]; }
  double operator()(int i) const { return p[std::size_t(i - 1)]; }
};

// Symmetry operators of the refinement: translations and rotations of at most
// 24 operators (operator 1 the identity) and four lattice-centring vectors.
struct Sym {
  std::array<std::array<double, 3>, max_symops> trans{};
  std::array<std::array<std::array<double, 3>, 3>, max_symops> rot{};  // rot[m][J][k]
  std::array<std::array<double, 3>, 4> centring{};
};

// The whole model and run state of one refinement run.
struct Model {
  Nparame nparame;
  Atoms atoms;
  Parame parame;
  Lab lab;
  Eparameter eparameter;
  Key key;
  Ato123 ato123;
  Zdummy zdummy;
  Modmpol modmpol;
  Modnfz modnfz;
  Con0 con0;
  Con1 con1;
  Group group;
  Resetb resetb;
  Npar npar;
  Log log;
  Misc misc;
  Ch2 ch2;
  Xprnt xprnt;
  Swat swat;
  Spem spem;
  Const cnst;
  Ch3 ch3;
  Keywords keywords;
  Keytemp keytemp;
  Resetkappa resetkappa;
  Ch0 ch0;
  Wavefunction wavefunction;
  Factor factor;
  Pr pr;
  Radialn radialn;
  Hklpro hklpro;
  Deriv deriv;
  DerivMat deriv_mat;
  Solvetrtq solvetrtq;
  DerivFocd deriv_focd;
  Refl refl;
  Rfactors rfactors;
  Times times;
  Printout printout;
  Metric metric;
  Prt prt;
  int gcref = 0;  // 1: Gram-Charlier coefficients of an old parameter file were rescaled
  Sym sym;
  std::string databankfile;
  double vqrevision = 0.0;
  std::string parfile;  // the parameter file the model was read from (vq.inp, vq.res.03)

  // Creation order step 1: the default setters.
  void setdefaults();
  // Steps 3 to 5: dimensions and creation of the groups, from the size
  // limits (nat, ndum, nresetbond, ncst, nfunc, nref, iref_1, ngp) and the
  // counts nov, nzz, ntb of the size pre-pass.
  // iref_1_default: iref_1 is the default block size (no SIZE IREF_1), which
  // a large model raises to large_model_block rows.
  struct Limits {
    int nat = 0, ndum = 0, nresetbond = 0, ncst = 0, nfunc = 0, nref = 0, iref_1 = 35, ngp = 1;
    int nov = 0, nzz = 0, ntb = 0;
    bool iref_1_default = false;
  };
  void create(const Limits& lim);
  // vqfit_init: every array of atoms, parame, factor, pr and wavefunction
  // (but ncor and zel) to 0, labels blank, solvent model off, spemax 0.
  void vqfit_init();
  // Raises the dummy-atom limit to n (a parameter file may hold more dummy
  // atoms than the master file's atom table lists); contents are kept.
  void grow_dummies(int n);
  // The vectors over the variables (deriv::v, dv, dera, derb, deras,
  // solvetrtq::dtr, etr, con0::zco, ico, inc, indxc, parame::ivar), created
  // for the variable limit nov of the size pre-pass (every key of the KEY
  // table), cut to their first n entries once the variable list is made:
  // every copy of the model for a thread holds them.
  void size_for_variables(int n);
  // Release of the groups at the end of a run, in the program's order.
  void release();
};

// The keyword listing of the VQFIT section, to unit and screen.
void available_keywords(const Keywords& kw, int unit);

}  // namespace vq::refine
