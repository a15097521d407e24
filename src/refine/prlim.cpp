// The model preliminaries of the refinement: dimension checks, listing head,
// derived settings, model summary and the parameter / variable map.
#include "refine/prlim.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "refine/cellmetric.hpp"
#include "refine/localaxes.hpp"
#include "refine/scattables.hpp"
#include "refine/var.hpp"

namespace vq::refine {

namespace {

// Writes the model part of the refinement listing and, between the printed blocks, derives
// settings that are kept in the Model. Dimensions are checked first, then the cell tensors are
// filled and printed, the lattice code is reduced to a multiplicity, and a pass over the atoms
// yields the maxima and the anomalous count from which model selection 0 is built. Position 76 of
// the metric array is shared state: the cell volume until near the end, then the extinction
// constant. The variables come last, and an input test then ends the run by an exception.
const char* const dashes = "(80('-'))";

}  // namespace

void prlim(Model& m) {
  auto& np = m.npar;
  const int nout = m.nparame.nout;
  // Points into np.mode, so an assignment through it changes model selection 0 in the Model, not a
  // local copy.
  int* mode0 = &np.mode[0];

  // Has to precede the loops below, which index the arrays with these counts.
  checkdim(m, np.ntbl, np.na, np.nz, np.nq, np.nv, np.ncon);
  m.ch3.datu = getdate();
  m.ch3.tim = gettime();
  write(nout,
        "(80('!')/'!',18x,' <<< V Q F I T >>>',A41,' !'/80('!')/      ' Compound ID: ',a8,'Model ID: ',a8,6x,a9,3x,"
        "a8)",
        padded(getvqversion(), 40), padded(m.ch3.cid, 8), padded(m.ch3.mid, 8), m.ch3.datu, m.ch3.tim);
  write(nout, dashes);

  // Cell and metric tensors.
  celm(m, 4, mode0[1]);
  // A reference, not a copy: it shows what celm has just stored, and later also the new value of
  // position 76.
  const auto& met = m.metric;
  write(nout, "('     Direct cell: ',3f9.5,3x,3f9.3)", met(1), met(2), met(3), met(7), met(8), met(9));
  write(nout, "(' Reciprocal cell: ',3f9.5,3x,3f9.3)", met(10), met(11), met(12), met(16), met(17), met(18));
  write(nout, "('    Cell volume : ',f10.4,23x,'Wavelength : ',f10.4)", met(76), m.cnst.wave);
  write(nout, "(' Metric tensors',10x,'Direct',25x,'Reciprocal')");
  const Mat3 g = direct_metric(met), gs = reciprocal_metric(met);
  for (std::size_t i = 0; i < 3; ++i)
    write(nout, "(10x,3f10.4,5x,3f10.4)", g[i][0], g[i][1], g[i][2], gs[i][0], gs[i][1], gs[i][2]);
  write(nout, dashes);

  // Lattice and symmetry.
  np.latt = std::abs(np.latt);
  const std::string letters = "PIRFABC";
  // Codes 1 to 7 index the string from 0, so 4 gives F; another code prints a question mark and
  // the run goes on.
  const std::string letter = np.latt >= 1 && np.latt <= 7 ? letters.substr(std::size_t(np.latt - 1), 1) : "?";
  write(nout, "(10x,'Lattice type - ',a,5x,a/' Symmetry cards '/)", letter, m.log.cent ? "centric " : "acentric");
  // A, B and C centring (5 to 7) have two lattice points per cell, as I (2) has, so codes 1 to 7
  // now equal the multiplicity. The letter is taken before this, since a C lattice would otherwise
  // print as I.
  if (np.latt >= 5) np.latt = 2;
  for (int s = 0; s < np.ns; ++s) {
    ff::ItemList items;
    for (std::size_t i = 0; i < 3; ++i) {
      items.add(m.sym.trans[std::size_t(s)][i]);
      for (std::size_t k = 0; k < 3; ++k) items.add(m.sym.rot[std::size_t(s)][i][k]);
    }
    // Twelve values per operator fill one record: each third of the format takes a translation,
    // then the three rotation elements of that row.
    for (const auto& r : ff::records("(3(f6.3,2x,(3f3.0,1x),3x))", items)) write_line(nout, r);
  }
  write(nout, dashes);

  // Scattering tables.
  if (mode0[0] != -4) {
    scafac(m, np.ntbl, np.nz);
    write(nout, dashes);
  }

  // Levels and anomalous scatterers.
  np.npolmax = 0;
  np.ntmx = 0;
  np.nas = 0;
  for (int i = 1; i <= np.na; ++i) {
    // A reference, so the cap at 4 below is written back to the atom.
    int& l = m.atoms.npol(i);
    l = std::min(l, 4);
    // One more than (l + 1)^2, the number of spherical harmonics through order l: 26 for level 4,
    // 2 for level 0, 1 for level -1.
    m.atoms.npolup(i) = l * (l + 2) + 2;
    np.npolmax = std::max(np.npolmax, l);
    int& t = m.atoms.jtf(i);
    t = std::min(t, 4);
    np.ntmx = std::max(np.ntmx, t);
    const int tb = m.atoms.itbl(i);
    // The table number is 1-based and checked before it indexes ansc. Atoms are counted, not
    // tables: two atoms sharing an anomalous table add 2.
    if (tb >= 1 && std::size_t(tb) <= m.log.ansc.size() && m.log.ansc[std::size_t(tb - 1)]) ++np.nas;
  }

  // Model selection 0.
  np.amult = np.latt;
  // Starts from the lattice multiplicity: a centric F lattice with an anomalous scatterer goes
  // from 4 to 8.
  if (m.log.cent && np.nas > 0) np.amult *= 2.0;
  if (mode0[2] >= 10) {
    // Ten added to this entry marks a selection to be kept: 12 becomes 2 and no entry is derived
    // here. Below 10 the entries are replaced by values found above, though this one keeps its
    // input when no atom scatters anomalously.
    mode0[2] -= 10;
    fcmodel(m, 0);
  } else {
    mode0[0] = np.npolmax;
    mode0[1] = np.ntmx;
    if (np.nas > 0) mode0[2] = 1;
    mode0[3] = np.next;
  }
  write(nout, "(' Refinement based on ',a,1x,a,' data')", m.log.neu ? "NEUTRON" : "X-RAY", m.log.f2 ? "F^2" : "F");
  // Only the printed fourth number is limited to 1; the stored entry keeps its value.
  write(nout, "(' Scattering MODEL(',4i4,')')", mode0[0], mode0[1], mode0[2], std::min(mode0[3], 1));
  wrmodel(m, nout, 0);

  np.igod = np.iext > 1 ? 6 : 1;
  if (np.itypex == 3) ++np.igod;

  {
    ff::ItemList items;
    for (std::size_t k = 0; k < 3; ++k) {
      // Lower limits sit at k and upper ones at k + 10, the layout rdhkl tests against.
      items.add(m.misc.skip[k]);
      items.add(m.ch2.chskip[k]);
      items.add(m.misc.skip[k + 10]);
    }
    for (const auto& r :
         ff::records("(' Rejection criteria:'/                                     (2(e12.4,' < ',a6,' > ',e12.4,3x)))",
                     items))
      write_line(nout, r);
  }

  if (np.nc > 0) {
    write(nout, "(' Number of cycles : ',i3:,a)", np.nc);
    write(nout, "(' Dampening factor for K(l)''s : ',f10.4)", m.cnst.dampkappa);
  } else if (np.nc < 0) {
    write(nout, "(' Number of cycles : ',i3,' - Scale factor refinement')", np.nc);
  } else {
    write(nout, "(' Structure factor calculation')");
  }
  if (np.nc != 0) {
    // The sign of isolv switches conditioning and its magnitude picks the method: -1 is
    // conditioning with inversion, 0 conditioning with diagonalization in the first cycle, 2
    // diagonalization in each cycle without conditioning.
    if (np.isolv <= 0) write(nout, "(' Matrix conditioning is applied')");
    const int a = std::abs(np.isolv);
    if (a >= 2 || a == 0) {
      if (a >= 2)
        write(nout, "(' Solution is via matrix DIAGONALIZATION in each cycle')");
      else
        write(nout, "(' Solution is via matrix DIAGONALIZATION in the first',     ' cycle')");
      write(nout, "(' Cutoff limit for \"zero\" eigenvalues : ',e15.5)", m.cnst.ecut);
    } else {
      write(nout, "(' Solution is via matrix INVERSION in each cycle')");
    }
  }
  write(nout,
        "(' Weighting scheme:'/                                       ' a=',f10.4,' b=',f10.4,' c=',f10.4,' d=',f10.4,"
        "                  ' e=',f10.4,' f=',f10.4)",
        m.misc.wght);
  if (m.swat.lswat) {
    write_line(nout, " ");
    write_line(nout, "SWAT option has been activated");
    write_line(nout, "Solvent model: Moews & Kretsinger (1975), J. Mol. Biol. 91, 201-228");
    write_line(nout, "U and g parameter taken from vq.mas");
    write(nout, "(a,f12.8,a,f12.8)", "Parameter g = ", m.swat.gswat, " Parameter U = ", m.swat.uswat);
  }

  // Atom table.
  write(nout, dashes);
  write(nout,
        "(1x,'ATOM',5x,'ATOM0',4x,'AX1',1x,'ATOM1',4x,                'ATOM2',3x,'AX2',1x,'R/L',' TP  TBL KAP LMX ',"
        "                    'SITESYM',1x,'CHEMCON')");
  write(nout, dashes);
  const auto& a = m.atoms;
  // The sign of an axis code is a direction, printed separately, so only the magnitude selects the
  // 1-based label; the clamp keeps a code of 0 inside the table.
  auto axis = [&](int code) { return m.lab.label[std::size_t(std::clamp(std::abs(code), 1, 75) - 1)].substr(0, 1); };
  // An index of 0 or past the atom list gives eight blanks, which keeps the columns aligned.
  auto lab_or_blank = [&](int i) { return i >= 1 && std::size_t(i) <= a.atom.size() ? padded(a.atom[std::size_t(i - 1)], 8) : std::string(8, ' '); };
  for (int l = 1; l <= np.na; ++l) {
    std::string sym;
    int code = a.isym(l);
    getsitesymmcode(sym, code);
    write(nout, "(1x,2(a8,1x),1x,2a1,1x,a8,1x,a8,1x,a1,3x,a1,4i4,2x,a,2x,a8)", padded(a.atom[std::size_t(l - 1)], 8),
          lab_or_blank(std::abs(a.nax(l))), axis(a.icor1(l)), a.icor1(l) < 0 ? "-" : " ", lab_or_blank(a.nay1(l)),
          lab_or_blank(a.nay2(l)), axis(a.icor2(l)), a.nax(l) < 0 ? "L" : "R", a.jtf(l), a.itbl(l), a.isfz(l),
          a.npol(l), (sym + "      ").substr(0, 6), lab_or_blank(a.ichcon(l)));
  }
  write(nout, dashes);

  // Groups.
  const auto& c1 = m.con1;
  if (c1.ngrm != 0) {
    write(nout, "(' The number of atom-group(s) : ',i3)", c1.ngrm);
    for (int j = 1; j <= c1.ngrm && j <= c1.ngr.ubound(1); ++j) {
      std::vector<std::string> members;
      // Zero entries are unused slots and are passed over wherever they stand, so the whole row is
      // scanned.
      for (int k = 1; k <= c1.ngr.ubound(2); ++k)
        if (c1.ngr(j, k) != 0) members.push_back(lab_or_blank(c1.ngr(j, k)));
      write(nout, "(' GROUP',i2,': ',7(1x,a8,1x),:/,(10x,7(1x,a8,1x)))", j, members);
    }
  }

  // Charges.
  netchar(m, np.na, 0);
  if (m.log.charge) {
    if (c1.ncgm != 0) {
      // Repeats the sum with the nuclear charges, so the group values printed below are net
      // charges, while the totals in the other branches hold populations only.
      netchar(m, np.na, 1);
      ff::ItemList items;
      for (int j = 1; j <= c1.ncgm; ++j) {
        items.add(c1.ncgrp(j));
        items.add(m.group.grch(c1.ncgrp(j)));
      }
      for (const auto& r :
           ff::records("(' The charge of the following GROUP(s) will be kept:'/      (4(' GROUP',i2,':',f11.6,:)))",
                       items))
        write_line(nout, r);
    } else {
      write(nout, "(' Total valence charge of the asymmetric unit : ',f15.5)", m.group.grch(0));
      write(nout, "(' The monopole population constraint will be applied to ',  'the asymmetric unit')");
    }
  } else {
    write(nout, "(' The monopole population constraint will not be applied')");
    write(nout, "(' Total valence charge of the asymmetric unit : ',f15.5)", m.group.grch(0));
  }

  if (m.log.rigid) {
    // A count of zero with the option on means one rigid body made of the whole asymmetric unit.
    if (c1.nrgm != 0) {
      std::vector<int> g;
      for (int j = 1; j <= c1.nrgm; ++j) g.push_back(c1.nrgrp(j));
      write(nout, "(' The following GROUP(s) are constrained to move as ',      'independent rigid-bodies'/10(' GROUP',"
                  "i2,:))",
            g);
    } else {
      write(nout, "(' The asymmetric unit is constrained to move as a ',        ' rigid-body')");
    }
  }
  if (m.log.shape) {
    if (c1.nsgm != 0) {
      std::vector<int> g;
      for (int j = 1; j <= c1.nsgm; ++j) g.push_back(c1.nsgrp(j));
      write(nout, "(' The geometry of the following GROUP(s) is fixed : ',      /15i4)", g);
    } else {
      write(nout, "(' The geometry of the asymmetric unit is fixed')");
    }
  }
  write(nout, dashes);

  // Extinction constant: from here on position 76 holds it instead of the volume.
  const double lam = m.cnst.wave;
  // With volume 1000 and wavelength 1 this is 100 for neutrons and 1259.3 for X-rays. The
  // wavelength must not be 0.
  double ec = met(76) * met(76) / (lam * lam * lam) * 1e-4;
  if (!m.log.neu) ec *= 12.593;
  // rdhkl divides the path length by this value, so the volume must have been printed and used
  // before this line.
  m.metric(76) = ec;
  m.cnst.gamma = 1.5e-4 * lam / ec;

  if (m.log.test) {
    // Runs here whatever nc is, so an input test also goes through the variable setup before it
    // stops.
    var(m);
    setcoor(m, 1);
    write(nout, "(//3x,' * * * STOP - Input TEST was requested * * *')");
    vqtextio(" * * * STOP - Input TEST was requested * * *");
    throw Stop{0};
  }
  if (np.nc != 0) var(m);
}

}  // namespace vq::refine
