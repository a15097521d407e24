// The pseudoatom model held by the properties and topology programs.
//
// Each module is a group of allocatable arrays with its allocate, deallocate
// and size routines.  Allocating an allocated module or releasing an
// unallocated one throws vq::Error with the module's message ("Atoms
// allocation error"); so does running out of memory.  Size routines report
// the bytes the module holds in megabytes of 10^6 bytes, 0 when the module is
// not allocated.  Index ranges follow the crystallographic notation: atoms
// 1..n, orders l 0..L, components m -L..L.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/farray.hpp"

namespace vq::density {

// Highest multipole order of the model arrays and the databank basis limit.
inline constexpr int kLmaxModel = 6;
inline constexpr int NBMAX = 540;

// Capacities found by the size pre-pass.
struct InputDimensions {
  int nat = 0;
  int nzz = 0;
  int nov = 0;
};

struct Atoms {
  int natoms = 0;
  FArray<double, 1> xa{"atoms::xa"}, ya{"atoms::ya"}, za{"atoms::za"}, amass{"atoms::amass"};
  FArray<int, 1> iz{"atoms::iz"}, idef{"atoms::idef"}, jmask{"atoms::jmask"}, ichem{"atoms::ichem"};

  void allocateatoms(int n);
  void deallocateatoms();
  float sizeatoms() const;
};

struct Labels {
  FArray<std::string, 1> atlab{"labels::atlab"};  // (0:n), 8 characters each
  std::string cid, mid;          // 8 characters
  std::string title;             // 80 characters
  std::string bnkfil;            // 256 characters

  void allocatelabels(int n);
  void deallocatelabels();
  float sizelabels() const;
};

struct Multipoles {
  FArray<double, 1> pv{"multipoles::pv"};
  FArray<int, 1> pc{"multipoles::pc"};
  FArray<double, 1> q{"multipoles::q"};
  FArray<int, 1> lmax{"multipoles::lmax"};
  FArray<double, 2> kappa{"multipoles::kappa"};  // (n, L+2): 1 spherical valence, l+2 deformation order l
  FArray<double, 3> pjlm{"multipoles::pjlm"};   // (n, 0:L, -L:L), global frame
  FArray<double, 2> zeta{"multipoles::zeta"};   // (0:L, t)
  FArray<int, 2> nxr{"multipoles::nxr"};       // (0:L, t)

  void allocatemultipoles(int n, int L, int t);
  void deallocatemultipoles();
  float sizemultipoles() const;
};

struct Plocal {
  FArray<double, 3> pilm{"plocal::pilm"};  // (n, 0:L, -L:L), local frame

  void allocateplocal(int n, int L);
  void deallocateplocal();
  float sizeplocal() const;
};

struct LocalAxes {
  FArray<int, 1> xaxis{"localaxes::xaxis"};
  FArray<int, 2> yaxis{"localaxes::yaxis"};  // (n, 2)
  FArray<int, 2> nlab{"localaxes::nlab"};   // (n, 2)

  void allocatelocalaxes(int n);
  void deallocatelocalaxes();
  float sizelocalaxes() const;
};

struct Axbuf {
  FArray<double, 3> dts{"axbuf::dts"};   // (3, 3, n)
  FArray<double, 3> dtsi{"axbuf::dtsi"};  // (3, 3, n)
  FArray<std::int32_t, 1> dset{"axbuf::dset"};  // 32-bit flag: frame computed and cached

  void allocateaxbuf(int n);
  void deallocateaxbuf();
  float sizeaxbuf() const;
};

struct Tables {
  FArray<int, 1> isftb{"tables::isftb"}, icortb{"tables::icortb"}, ikaptb{"tables::ikaptb"};

  void allocatetables(int n);
  void deallocatetables();
  float sizetables() const;
};

struct Occupancies {
  FArray<double, 1> occ{"occupancies::occ"};

  void allocateocc(int n);
  void deallocateocc();
  float sizeoccupancies() const;
};

struct FractionalXYZ {
  FArray<double, 1> xf{"fractionalxyz::xf"}, yf{"fractionalxyz::yf"}, zf{"fractionalxyz::zf"};

  void allocatefractionalxyz(int n);
  void deallocatefractionalxyz();
  float sizefractionalxyz() const;
};

struct Xfvq {
  int ndum = 0;
  FArray<double, 1> xd{"xfvq::xd"}, yd{"xfvq::yd"}, zd{"xfvq::zd"};

  void allocatexfvq(int n);
  void deallocatexfvq();
  float sizexfvq() const;
};

struct Vqaply1 {
  int nasym = 0;
  FArray<int, 2> isj{"vqaply1::isj"};  // (n, 2): parent atom, generating operator

  void allocatevqaply1(int n);
  void deallocatevqaply1();
  float sizevqaply1() const;
};

struct SymApply {
  int napl = 0;
  FArray<int, 1> nsym{"symapply::nsym"};
  FArray<int, 2> jsym{"symapply::jsym"};  // (n, napl)

  void allocatesymapply(int n, int napl);
  void deallocatesymapply();
  float sizesymapply() const;
};

struct Factr {
  FArray<double, 2> fct{"factr::fct"};    // (k, t)
  FArray<double, 3> fz{"factr::fz"};     // (k, L+2, t)
  FArray<double, 2> fi{"factr::fi"};     // (L+3, z)
  FArray<double, 2> dfdzz{"factr::dfdzz"};  // (L+3, z)
  FArray<double, 1> delfp{"factr::delfp"}, delfpp{"factr::delfpp"};  // (t)
  FArray<double, 2> sph{"factr::sph"};    // (13, t)

  void allocatefactr(int k, int t, int z, int L);
  void deallocatefactr();
  float sizefactr() const;
};

struct DensityMatrix {
  FArray<double, 4> pij{"densitymatrix::pij"};  // (t, nb, nb, 2): 1 core, 2 valence

  void allocatedensitymatrix(int t, int nb);
  // Widens the basis dimensions to at least nb, keeping the values held.
  void growdensitymatrix(int nb);
  void deallocatedensitymatrix();
  float sizedensitymatrix() const;
};

struct NewDensityMatrix {
  FArray<double, 4> newpij{"newdensitymatrix::newpij"};  // (t, nb, nb, 0:L)

  void allocatenewdensitymatrix(int t, int nb, int L);
  void deallocatenewdensitymatrix();
  float sizenewdensitymatrix() const;
};

// Radial functions of the alternative multipole expansion.
struct RadFun {
  int inrf = 0;  // 0 none, 1 one function per (l, m), 2 one per l
  FArray<int, 1> lnew{"radfun::lnew"};
  FArray<int, 3> ns{"radfun::ns"};     // (n, 0:L, M)
  FArray<int, 4> nj{"radfun::nj"};     // (n, 0:L, M, nt)
  FArray<double, 4> aj{"radfun::aj"};  // (n, 0:L, M, nt), inverse bohr
  FArray<double, 4> cj{"radfun::cj"};  // (n, 0:L, M, nt)

  void allocateradfun(int n, int L, int nt);
  void deallocateradfun();
};

// Covariance matrix of the refined parameters.
struct VarCov {
  int nparms = 0;
  float gof = 0;
  FArray<float, 2> mmu{"varcov::mmu"};  // (nparms, nparms)
  FArray<int, 1> itype{"varcov::itype"}, iatom{"varcov::iatom"}, ikapp{"varcov::ikapp"};

  void allocatevarcov();
  void deallocatevarcov();
  float sizevarcov() const;
};

// Density- and wavefunction-normalisation tables of the real spherical
// harmonics, indexed (l, m), l = 0..6, m = -6..6.  Fixed values, filled once.
struct NormalizationFactors {
  using Table = std::array<std::array<double, 13>, 7>;
  Table llm{}, mlm{}, flm{}, clm{};

  void initializenormalizationfactors();

  static double at(const Table& t, int l, int m) { return t[l][m + 6]; }
};

// The tables as filled at start-up; every routine reads this one instance.
const NormalizationFactors& normalizationfactors();

// Megabytes of 10^6 bytes, as the size routines report them.
float megabytes(std::size_t bytes);

}  // namespace vq::density

namespace vq::density {

// Sets up the image lists: releases `symapply` when allocated, allocates it
// for n atoms and its napl images, and makes every atom its own only image
// (nsym(i) = 1, jsym(i, 1) = i, the other entries 0).
void symmalloc(SymApply& symapply, int n);

}  // namespace vq::density
