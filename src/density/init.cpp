// Model start-up.
#include "density/init.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/blkdat.hpp"
#include "common/workers.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/geometry.hpp"
#include "common/getsym.hpp"
#include "common/obank.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/databank.hpp"
#include "density/misc.hpp"

namespace vq::density {

namespace {

// The arrays the capacities ask for must fit in the machine's memory before
// any is allocated (the allocation itself would succeed and the machine
// would page the arrays in as they are cleared): some 2 kB of model arrays
// an atom (measured: the multipole, local-frame and table arrays) and 4
// bytes an atom and symmetry image (the image table).
void require_memory(int nat, int napl) {
  // The product is formed in double, so large capacities cannot overflow an int. With nat = 1000
  // and napl = 4 it is 1000 * (2048 + 16) bytes, about 2 MB. A memory size of 0 or less from the
  // system query skips the test.
  const double need = double(std::max(nat, 0)) * (2048.0 + 4.0 * std::max(napl, 1));
  const double have = vq::physical_memory();
  if (have > 0.0 && need > have) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The arrays for NAT %d and NAPL %d (SIZE in vq.mas) need %.0f MB; this machine has %.0f MB", nat,
                  napl, need / 1e6, have / 1e6);
    vq::vqexit(text);
  }
}

}  // namespace

PrePass common_prepass(int kind) { return model_prepass(kind, ""); }

// Gathers the capacities from vq_size and the evaluation sizes from the common block into one
// record, so that vqinit can size its modules from a single call.
PrePass model_prepass(int kind, std::string_view mid) {
  vq::editmas();
  PrePass p;
  vq::vq_size(p.nat, p.napl, p.nzz, p.ntb, p.nov, kind, vq::vq_scratch_unit, mid);
  p.eval = vq::common().eval_size;
  return p;
}

// Sizes and clears the whole model. The caller supplies the pre-pass, which decides the
// capacities; it is called once, before the first allocation, since the array sizes below derive
// from its result.
void vqinit(Model& m, const PrePassFn& prepass) {
  const int kind = m.for_vqbas == 0 ? 2 : 3;
  const PrePass sizes = prepass(kind);
  m.inputdimensions.nat = sizes.nat;
  m.inputdimensions.nzz = sizes.nzz;
  m.inputdimensions.nov = sizes.nov;
  m.symapply.napl = sizes.napl;
  m.ntab_prepass = sizes.ntb;

  // The tables are process-wide constants; this makes sure they are filled
  // before any module exists.
  (void)normalizationfactors();

  const int nat = sizes.nat;
  const int ntb = sizes.ntb;
  constexpr int L = kLmaxModel;
  require_memory(nat, sizes.napl);
  m.atoms.allocateatoms(nat);
  m.axbuf.allocateaxbuf(nat);
  // This module is sized by the evaluation limit maxncp, not by the number of atoms.
  m.cpgeom.allocatecpgeom(sizes.eval.maxncp);
  m.factr.allocatefactr(40, ntb, sizes.nzz, L);
  m.fractionalxyz.allocatefractionalxyz(nat);
  m.integrateatoms.allocateintegrateatoms(nat);
  m.interenpar.allocateinterenpar(nat);
  m.labels.allocatelabels(nat);
  m.localaxes.allocatelocalaxes(nat);
  m.molecules.allocatemolecules(nat);
  m.multipoles.allocatemultipoles(nat, L, ntb);
  m.occupancies.allocateocc(nat);
  m.polarhydrogens.allocatepolarhydrogens(nat);
  m.plocal.allocateplocal(nat, L);
  m.radii.allocateradii(nat);
  m.ringcp.allocateringcp(nat);
  m.selectatoms.allocateselectatoms(nat);
  m.tables.allocatetables(nat);
  m.vqaply1.allocatevqaply1(nat);
  m.xfvq.allocatexfvq(nat);
  symmalloc(m.symapply, nat);

  // Defaults of the instruction records, every run.
  m.epfg = Epfg{};
  m.odesolv = Odesolv{};
  m.clim = Clim{};
  m.vplot = Vplot{};
  m.crystal = 0;
  m.propcent = 0;
  m.interenpar.imeth = 4;
  m.interenpar.natf = {0, 0};
  m.interenpar.nfrag.fill(0);
  m.interenpar.rcrit1 = 4.0;
  m.interenpar.rcrit2 = 20.0;
  m.rpf = Rpf{};
  m.polarhydrogens.npolar = 0;
  m.polarhydrogens.ihpolar.fill(0);
  m.totale.fill(0);
  m.hbond = Hbond{};
  m.lines = Lines{};
  m.quadpar = Quadpar{};
  m.for_frags = {0, 0};
  m.latenpar.lneut = 0;
  m.latenpar.lsymg = 0;
  m.radfun.inrf = 0;
  m.origin = Origin{};
  m.export_ = ExportSettings{};
  m.rmin = 1e-9;
  // Labels are held blank-padded to a fixed width; code that needs the bare text strips the blanks
  // with trimmed().
  m.labels.atlab.fill(std::string(8, ' '));
  m.labels.cid = std::string(8, ' ');
  m.labels.mid = std::string(8, ' ');
  m.labels.title = std::string(80, ' ');
  m.vqaply1.nasym = 0;
  m.vqaply1.isj.fill(0);

  // Databank and orbital tables, cleared for the tables of the pre-pass.
  m.wavef.clear(ntb);
  m.orbitals.clear(ntb);

  m.prplab.fill();
}

}  // namespace vq::density

// ------------------------------------------------------- model reading --

namespace vq::density {

namespace {

constexpr double kBohr = 0.529177249;
constexpr double kDegree = 0.017453292519943295;

// Removes trailing blanks only; leading ones stay, and a text of blanks alone becomes empty.
std::string trimmed(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

int au_flag() { return vq::common().au.au_eval; }

// Lengths stay in Angstrom inside the model, and only the printed value changes with the flag:
// 5.29177249 is listed as 10 in atomic units.
double length_out(double v) { return au_flag() != 0 ? v / kBohr : v; }

// One atom record of the parameter file into the model (atom i).
void store_atom(Model& m, int lunit, int i, const vq::ParAtom& a, int lmaxfile) {
  const int natoms = m.atoms.natoms, ndum = m.xfvq.ndum;
  auto& ax = m.localaxes;
  m.labels.atlab(i) = padded(a.label, 8);
  ax.nlab(i, 1) = a.ints[0];
  ax.nlab(i, 2) = a.ints[1];
  ax.xaxis(i) = a.ints[2];
  ax.yaxis(i, 1) = a.ints[3];
  ax.yaxis(i, 2) = a.ints[4];
  m.tables.icortb(i) = a.ints[6];
  m.tables.ikaptb(i) = a.ints[7];
  m.multipoles.lmax(i) = a.ints[8];
  m.atoms.ichem(i) = a.ints[10];
  m.fractionalxyz.xf(i) = a.xyz[0];
  m.fractionalxyz.yf(i) = a.xyz[1];
  m.fractionalxyz.zf(i) = a.xyz[2];
  m.occupancies.occ(i) = a.occ;
  m.multipoles.pv(i) = a.pv;

  static constexpr const char* kItem[3] = {"NAX", "NAY1", "NAY2"};
  // Dummy atoms are numbered after the real ones, so a reference may go up to natoms + ndum: with
  // 10 atoms and 2 dummies, 12 is accepted and 13 stops the program.
  for (int k = 0; k < 3; ++k) {
    const int ref = a.ints[std::size_t(2 + k)];
    if (ref > natoms + ndum) {
      const std::string msg = vq::ff::format(
          "(/                                                       '  *** Error:  Reference to non-existent atom "
          "in local system',                 ' definition ',/,14x,                                'for atom ',i6,' ( "
          "parameter ',a,' = ',i6,' ) ',/)",
          i, kItem[k], ref);
      vq::write_line(vq::screen_unit, msg);
      vq::write_line(lunit, msg);
      vq::vqexit("Non existent atom !");
    }
  }
  if (m.multipoles.lmax(i) > kLmaxModel)
    vq::vqexit(vq::ff::format("('RDPAR :: L = ',i3,' is not supported')", m.multipoles.lmax(i)));

  // P00; P11+ P11- P10; then for l >= 2: Pl0, Pl1+, Pl1-, ..., Pll+, Pll-.
  auto& pilm = m.plocal.pilm;
  // Clearing up to the model's highest order makes the orders above lmaxfile read as zero
  // populations.
  for (int l = 0; l <= kLmaxModel; ++l)
    for (int mm = -l; mm <= l; ++mm) pilm(i, l, mm) = 0.0;
  // k runs once through the (lmaxfile + 1)^2 values of the record. For lmaxfile = 2, value 0 is
  // P00, values 1 to 3 are order 1 and values 4 to 8 are order 2.
  std::size_t k = 0;
  for (int l = 0; l <= lmaxfile; ++l) {
    // Order 1 needs its own branch because its m = 0 term comes last in the file, while the higher
    // orders start with it.
    if (l == 1) {
      pilm(i, 1, 1) = a.plm[k++];
      pilm(i, 1, -1) = a.plm[k++];
      pilm(i, 1, 0) = a.plm[k++];
      continue;
    }
    pilm(i, l, 0) = a.plm[k++];
    for (int mm = 1; mm <= l; ++mm) {
      pilm(i, l, mm) = a.plm[k++];
      pilm(i, l, -mm) = a.plm[k++];
    }
  }
  // The file holds occupancy-weighted populations; the model a full atom.
  const double occ = m.occupancies.occ(i);
  if (occ < 0.0)
    throw vq::Error("parameter file " + m.parfile + ": atom " + trimmed(a.label) + " has the occupancy " +
                    vq::number_text(occ) + ", below 0");
  if (occ == 0.0) {
    // Dropping a minor component this way has no effect here: said once,
    // on the screen and in the listing, whatever the program.
    const std::string text = " * * * WARNING: atom " + trimmed(a.label) + " has the occupancy 0 in " + m.parfile +
                             ": the density takes every atom whole, so it stays in with its populations as they are";
    vq::vqtextio(text);
    vq::write_line(lunit, text);
  }
  // An occupancy of 0.5 with a stored pv of 2.5 gives 5 for the full atom. Occupancy 0 is left out
  // because it would divide by zero.
  if (occ != 0.0 && occ != 1.0) {
    m.multipoles.pv(i) /= occ;
    for (int l = 0; l <= lmaxfile; ++l)
      for (int mm = -l; mm <= l; ++mm) pilm(i, l, mm) /= occ;
  }
  auto& at = m.atoms;
  rabs(m.cell, a.xyz[0], a.xyz[1], a.xyz[2], at.xa(i), at.ya(i), at.za(i));
  vq::write(lunit, "(i6,1x,a8,2x,3f8.4,3x,3f12.7)", i, m.labels.atlab(i), a.xyz, length_out(at.xa(i)),
            length_out(at.ya(i)), length_out(at.za(i)));
}

}  // namespace

// Reads the master file up to the MODULE line. The cards may come in any order, a repeated one
// replaces the earlier values, and other keywords are passed over. TITL and CELL are required;
// without BANK the file name stays blank. The caller must rewind the file before reading it again
// from the top.
void rdgen(Model& m, int master, int lunit) {
  m.labels.bnkfil = std::string(256, ' ');
  // This refers to the shared parse result, so what a card holds has to be copied out before the
  // next readmf.
  const vq::ParsedLine& pl = vq::common().ff;
  bool have_title = false, have_cell = false;
  for (;;) {
    int eof = 0;
    vq::readmf(lunit, master, eof);
    if (eof != 0)
      vq::vqexit(std::string("No MODULE found! vq.mas ends before the MODULE line of its ") +
                 (m.for_vqbas != 0 ? "VQBAS" : "VQEVAL") + " section");
    const std::string& w = pl.word[0];
    // MODULE and TITL match as prefixes, so TITLE works too; BANK and CELL have to match the whole
    // word.
    if (w.rfind("MODULE", 0) == 0) break;
    if (w.rfind("TITL", 0) == 0) {
      // The whole text after the keyword: the grid, path and data files
      // carry it as their title line.
      const std::size_t key = pl.line.find_first_not_of(' ');
      const std::size_t end = pl.line.find(' ', key);
      const std::size_t text = end == std::string::npos ? std::string::npos : pl.line.find_first_not_of(' ', end);
      m.labels.title = padded(text == std::string::npos ? std::string_view() : std::string_view(pl.line).substr(text), 80);
      vq::write(lunit, "(1x,A80)", m.labels.title);
      have_title = true;
    } else if (w == "BANK") {
      m.labels.bnkfil = padded(pl.word_orig[1], 256);
    } else if (w == "CELL") {
      // Six numbers, and a cell of them, before any is used: a word among
      // them would shift the others, and a flat cell has no metric.
      std::string fault = vq::leading_numbers_fault(pl, 6);
      if (fault.empty()) {
        try {
          // The cell built here is thrown away; the call serves to get the error text for
          // constants that do not form a cell.
          vq::Cell::from_constants(pl.num[0], pl.num[1], pl.num[2], pl.num[3], pl.num[4], pl.num[5]);
        } catch (const vq::Error& e) {
          fault = e.what();
        }
      }
      if (!fault.empty()) {
        const std::string text = "vq.mas: the CELL card \"" + trimmed(pl.line) + "\": " + fault;
        vq::write_list(lunit, "*** " + text);
        vq::vqexit(text);
      }
      Cell& c = m.cell;
      c.a = pl.num[0];
      c.b = pl.num[1];
      c.c = pl.num[2];
      c.alpha = pl.num[3];
      c.beta = pl.num[4];
      c.gamma = pl.num[5];
      have_cell = true;
      const bool au = au_flag() != 0;
      const std::string deg = std::string(au ? " (a.u., " : " (Ang., ") + "\xB0" + ")";
      vq::write(lunit, "(/,'  Unit cell parameters:  ',6F8.3, a/)", length_out(c.a), length_out(c.b),
                length_out(c.c), c.alpha, c.beta, c.gamma, deg);
      // The model keeps the angles in degrees, and only this call receives radians. The volume and
      // the lattice vectors listed below are read after it.
      ucell(c, c.a, c.b, c.c, c.alpha * kDegree, c.beta * kDegree, c.gamma * kDegree);
      vq::write(lunit, "('        Unit cell volume:  ',f12.3,a/)",
                au ? c.volume / (kBohr * kBohr * kBohr) : c.volume, padded(au ? " a.u." : " Ang^3", 10));
      vq::write(lunit, "('     Direct space lattice vectors: '/)");
      const std::string lab = padded(au ? " a.u." : " Ang.", 10);
      // Lattice vector j occupies three consecutive elements of c.m: 0 to 2 for a, 3 to 5 for b, 6
      // to 8 for c.
      auto col = [&](int j) {
        return std::array<double, 3>{length_out(c.m[std::size_t(3 * j)]), length_out(c.m[std::size_t(3 * j + 1)]),
                                     length_out(c.m[std::size_t(3 * j + 2)])};
      };
      vq::write(lunit, "('        a  =  ',f12.5,' ',f12.5,' ',f12.5,a)", col(0), lab);
      vq::write(lunit, "('        b  =  ',f12.5,' ',f12.5,' ',f12.5,a)", col(1), lab);
      vq::write(lunit, "('        c  =  ',f12.5,' ',f12.5,' ',f12.5,a/)", col(2), lab);
    }
  }
  if (!have_cell) {
    vq::write_list(lunit, "*** The CELL card has not been found!");
    vq::vqexit("No CELL card");
  }
  if (!have_title) {
    vq::write_list(lunit, "*** The TITLE card has not been found!");
    vq::vqexit("No TITLE card");
  }
}

// Reads the parameter file in its sequential order: header, dummy atoms, atoms, kappa sets. The
// loops cannot be swapped. The capacities from vqinit are checked against the header before
// anything is stored by index, and the cell must already be known.
void rdpar(Model& m, int lunit, int unit, int& ntab) {
  int ierr = 0;
  vq::oparm(lunit, unit, m.labels.cid, m.labels.mid, "OLD", 1, ierr);
  m.files[1] = unit;
  m.parfile = vq::units().name(unit);
  vq::ParHeader h;
  vq::rparh(lunit, unit, h);

  const int natoms = h.natoms(), ndum = h.ndummy(), nkappa = h.nkappa();
  const int nat = m.inputdimensions.nat;
  // Dummy atoms are kept behind the atoms, so both must fit.
  if (natoms > nat || natoms + ndum > nat) vq::vqexit("Increase parameter nat in vq.mas file");
  if (nkappa > m.inputdimensions.nzz) vq::vqexit("Increase parameter nzz vq.mas file");
  const int lmaxfile = h.lmax();
  if (lmaxfile > kLmaxModel) vq::vqexit(vq::ff::format("('RDPAR :: L = ',i3,' is not supported')", lmaxfile));
  // The first index of nvalel is the table number, so its extent limits how many tables can be
  // addressed.
  const int capacity = int(m.wavef.nvalel.extent(1));
  if (h.ntables() > capacity)
    throw vq::Error("parameter file " + vq::units().name(unit) + ": " + std::to_string(h.ntables()) +
                    " scattering tables (USAGE item 9), the model holds " + std::to_string(capacity));

  vq::write(lunit, "(/'              ** VQEVAL analysis for model ',3i3,' **'/)", h.model[0], h.model[1],
            h.model[2]);
  // The counts go into the model before the atom loop because store_atom checks its references
  // against natoms and ndum.
  m.atoms.natoms = natoms;
  m.vqaply1.nasym = natoms;
  m.parms.lmax = lmaxfile;
  m.nkappa = nkappa;
  ntab = h.ntables();
  m.wavef.ntab = ntab;
  m.varcov.nparms = h.nvar();
  m.xfvq.ndum = ndum;
  vq::write(lunit, "(/'     Atoms in asymmetric unit:  ',i6)", natoms);
  vq::write(lunit, "('        Number of dummy atoms:  ',i6)", ndum);
  const std::string unitlab = padded(au_flag() != 0 ? " (a.u.)" : " (Ang)", 10);
  const char* heading = "(/19x,'Fractional coordinates',11x,                          'Cartesian coordinates',a)";
  vq::write(lunit, heading, unitlab);
  vq::write(lunit, "(5x,'N Atom          xf      yf      zf',                    11x,'x           y           z'/)");

  // The file gives the dummy atoms before the real ones, so they wait in xd, yd and zd until they
  // are copied behind the atoms at the end.
  for (int d = 1; d <= ndum; ++d) {
    std::array<double, 3> xyz{};
    vq::rpard(lunit, unit, xyz);
    m.xfvq.xd(d) = xyz[0];
    m.xfvq.yd(d) = xyz[1];
    m.xfvq.zd(d) = xyz[2];
  }

  for (int i = 1; i <= natoms; ++i) {
    vq::ParAtom a;
    vq::rpara(lunit, unit, lmaxfile, a);
    store_atom(m, lunit, i, a, lmaxfile);
  }
  // The CHEMCON column names the atom whose populations an atom takes; the
  // uncertainties of the density follow it to that atom's parameters.
  for (int i = 1; i <= natoms; ++i) {
    // 0 passes this test as well as 1..natoms.
    const int c = m.atoms.ichem(i);
    if (c < 0 || c > natoms)
      throw vq::Error("parameter file " + vq::units().name(unit) + ": atom " + trimmed(m.labels.atlab(i)) +
                      " takes its populations (CHEMCON) from atom " + std::to_string(c) + ", outside the atoms 1.." +
                      std::to_string(natoms));
  }

  for (int k = 1; k <= nkappa; ++k) {
    int itab = 0;
    std::array<double, 6> kap{};
    vq::rpark(lunit, unit, itab, kap);
    for (int i = 1; i <= natoms; ++i) {
      // Kappa sets are known by their position k in the file; the set's scattering table and kappa
      // values go to each atom that names k, so several atoms can share one set.
      if (m.tables.ikaptb(i) != k) continue;
      m.tables.isftb(i) = itab;
      m.multipoles.kappa(i, 1) = kap[0];
      // The file gives kappa' up to order 4; orders 5 and 6 take that of order 4.
      for (int l = 0; l <= std::min(m.multipoles.lmax(i), kLmaxModel); ++l)
        m.multipoles.kappa(i, l + 2) = kap[std::size_t(std::min(l, 4) + 1)];
      // A mismatch is only reported: the atom keeps both table numbers and the run goes on.
      if (m.tables.isftb(i) != m.tables.icortb(i))
        vq::write_list(lunit, "*** DEBUG: iCorTB=", m.tables.icortb(i), " but iSFTB=", m.tables.isftb(i),
                       " for atom #", i);
    }
  }
  // isftb is filled above only for atoms whose ikaptb names a set that was read. The test must
  // come before the number is used as an index into the table arrays, as init does with ntotel and
  // nvalel.
  for (int i = 1; i <= natoms; ++i) {
    const int t = m.tables.isftb(i);
    if (t < 1 || t > ntab)
      throw vq::Error("parameter file " + vq::units().name(unit) + ": atom " + trimmed(m.labels.atlab(i)) +
                      " (kappa set " + std::to_string(m.tables.ikaptb(i)) + ") has scattering table " +
                      std::to_string(t) + ", outside the tables 1.." + std::to_string(ntab));
  }
  vq::cfile(unit);

  if (ndum > 0) {
    vq::write(lunit, "(/' Dummy atoms used in local coordinate system def:')");
    vq::write(lunit, heading, unitlab);
    vq::write(lunit, "(13x,'       xf      yf      zf',                            11x,'x     y     z '/)");
    for (int d = 1; d <= ndum; ++d) {
      // With 10 atoms the second dummy gets index 12, the same numbering that store_atom allows
      // for axis references.
      const int i = natoms + d;
      auto& f = m.fractionalxyz;
      f.xf(i) = m.xfvq.xd(d);
      f.yf(i) = m.xfvq.yd(d);
      f.zf(i) = m.xfvq.zd(d);
      auto& at = m.atoms;
      rabs(m.cell, f.xf(i), f.yf(i), f.zf(i), at.xa(i), at.ya(i), at.za(i));
      vq::write(lunit, "(i6,11x,3f8.4,'   ',3f12.7)", d, f.xf(i), f.yf(i), f.zf(i), length_out(at.xa(i)),
                length_out(at.ya(i)), length_out(at.za(i)));
    }
  }
}

// Turns the populations of each atom's local frame (pilm) into the global frame (pjlm), leaving
// pilm as read. A left-handed frame is first mirrored into a right-handed one, since a rotation
// alone cannot change handedness. Needs the Cartesian coordinates, those of the dummy atoms
// included, and the factorials from factal.
void fixlr(Model& m, int lunit) {
  vq::write_line(lunit, "");
  vq::write_list(lunit, "  Atom    Right/Left-handed");
  auto& pilm = m.plocal.pilm;
  auto& pjlm = m.multipoles.pjlm;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    // The order 0 term is spherical and does not depend on the axes, so an atom with no higher
    // order needs no local frame.
    pjlm(i, 0, 0) = pilm(i, 0, 0);
    const int lmax = m.multipoles.lmax(i);
    if (lmax < 1) continue;
    Vec3 ex, ey, ez;
    locax(m, i, ex, ey, ez);
    // The full copy comes first because the mirror step below rewrites only the components that
    // change sign.
    for (int l = 1; l <= lmax; ++l)
      for (int mm = -l; mm <= l; ++mm) pjlm(i, l, mm) = pilm(i, l, mm);
    const char mark = handed(ex, ey, ez);
    char now = mark;
    if (mark == 'L') {
      // Reflect through the plane normal to the derived axis and reverse it.
      const int k = 6 - std::abs(m.localaxes.nlab(i, 1)) - m.localaxes.nlab(i, 2);
      for (int l = 1; l <= lmax; ++l) {
        // Reversing x changes the sign of the cosine terms of odd m and the sine terms of even m:
        // in order 2, xz and xy change, while yz and x2-y2 do not.
        if (k == 1) {
          for (int mm = 1; mm <= l; ++mm) {
            if (mm % 2 == 1) pjlm(i, l, mm) = -pilm(i, l, mm);
            if (mm % 2 == 0) pjlm(i, l, -mm) = -pilm(i, l, -mm);
          }
        } else if (k == 2) {
          // Reversing y changes the sign of all the sine terms, which are stored at negative m.
          for (int mm = 1; mm <= l; ++mm) pjlm(i, l, -mm) = -pilm(i, l, -mm);
        } else {
          // Reversing z changes the sign where l + |m| is odd: in order 1 only m = 0, in order 2
          // only m = 1 and m = -1.
          for (int mm = -l; mm <= l; ++mm)
            if ((l + std::abs(mm)) % 2 == 1) pjlm(i, l, mm) = -pilm(i, l, mm);
        }
      }
      // The axis is reversed along with the populations, so both describe the same density as
      // before; changing just one of them would mirror the atom.
      Vec3& axis = k == 1 ? ex : k == 2 ? ey : ez;
      for (double& c : axis) c = -c;
      now = handed(ex, ey, ez);
    }
    // mpolrot works on this copy in place, and the rotated values go back to pjlm afterwards.
    PopSet p;
    for (int l = 1; l <= lmax; ++l)
      for (int mm = -l; mm <= l; ++mm) p(l, mm) = pjlm(i, l, mm);
    if (vq::common().verbose > 3) vq::write(lunit, "(/a)", " call MPOLROT from FIXLR");
    mpolrot(m.angles, m.factor, p, ex, ey, ez, lmax);
    pjlm(i, 0, 0) = pilm(i, 0, 0);
    for (int l = 1; l <= lmax; ++l)
      for (int mm = -l; mm <= l; ++mm) pjlm(i, l, mm) = p(l, mm);
    const std::string label = padded(m.labels.atlab(i), 8);
    if (now == mark)
      vq::write(lunit, "(2X, A8, 8X, A1)", label, std::string(1, mark));
    else
      vq::write(lunit, "(4X, A5, 8X, A1 : ' converted to ', A1,                          ' in the global frame')",
                label.substr(0, 5), std::string(1, mark), std::string(1, now));
  }
  vq::write_line(lunit, "");
}

// Returns the first atom whose label matches without regard to case, or 0. For n from 1 to 7 only
// the first n characters count, so "C1" with n = 2 also finds C12; another n compares the whole
// label.
int findat(const Model& m, std::string_view name, int n) {
  std::string key;
  if (n >= 1 && n <= 7)
    key = padded(vq::upper_case(name.substr(0, std::min(name.size(), std::size_t(n)))), 8);
  else
    key = padded(vq::upper_case(name), 8);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    std::string lab = padded(vq::upper_case(m.labels.atlab(i)), 8);
    if (n >= 1 && n <= 7) lab = padded(lab.substr(0, std::size_t(n)), 8);
    if (lab == key) return i;
  }
  return 0;
}

int findatom(const Model& m, std::string_view name) { return findat(m, name, 0); }

// Fills the model that vqinit has allocated. The steps depend on each other: the cell precedes the
// coordinates, the coordinates precede the local frames, and the table numbers and electron counts
// precede the core populations.
void init(Model& m) {
  const int lunit = m.io;
  const int master = m.files[0];
  // fixlr hands these factors to mpolrot, so they have to be ready before it runs.
  factal(m.factor);
  vq::write(lunit, "(80('!')/,'!',17x,' <<< ',a,' >>>',A41,'!'/                 ,80('!')/)", padded(m.zprog, 11),
            padded(vq::getvqversion(), 40));
  rdgen(m, master, lunit);
  // rdgen stops at the MODULE line, so the file goes back to its start before the symmetry cards
  // are read, and again afterwards.
  vq::units().rewind(master);
  m.vqsymm = vq::xgetsym(master, lunit);
  vq::units().rewind(master);
  // The two labels set here select the parameter file that rdpar opens, so this call has to come
  // first.
  vq::ldcycle(lunit, m.labels.cid, m.labels.mid);
  int ntab = 0;
  rdpar(m, lunit, m.files[1], ntab);
  fixlr(m, lunit);

  int bank = 30, status = 0;
  // The name is read back after obank, so the model and the listing carry it as it stands once the
  // file is open.
  std::string name = trimmed(m.labels.bnkfil);
  vq::obank(bank, name, status);
  if (status != 0)
    vq::vqexit(vq::ff::format("( ' * * * open error on databank file (', A, '):', I6)", trimmed(name), status));
  m.labels.bnkfil = padded(name, 256);
  vq::write(lunit, "(' Wavefunction read from databank file :',/10x,a/)", trimmed(name));

  chkscat(m, master, lunit);
  rdwfn(m, bank);
  // The second dimension follows pij as it stands after rdwfn, so this allocation cannot move
  // ahead of that call; newpmat then fills the result for each table and order.
  m.newdensitymatrix.allocatenewdensitymatrix(ntab, int(m.densitymatrix.pij.extent(2)), kLmaxModel);
  for (int t = 1; t <= ntab; ++t)
    for (int l = 0; l <= kLmaxModel; ++l) newpmat(m, t, l);
  vq::units().rewind(master);
  // Exponents per bohr become exponents per Angstrom, to go with the coordinates: 1.0 becomes
  // about 1.89. The division is done in place, so it must run only once after the databank is
  // read.
  for (int t = 1; t <= ntab; ++t)
    for (int l = 0; l <= m.parms.lmax; ++l) m.multipoles.zeta(l, t) /= kBohr;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    const int t = m.tables.isftb(i);
    // The core population is what remains of the table's electrons without the valence ones: 6 in
    // total with 4 valence gives 2.
    m.multipoles.pc(i) = m.wavef.ntotel(t) - m.wavef.nvalel(t);
  }
}

}  // namespace vq::density
