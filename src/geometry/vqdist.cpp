// The driver of vqdist: files, cell, model, databank and SCAT table, CIF
// header, the SELECT line, the export and the tables.
#include "geometry/vqdist.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "common/blkdat.hpp"
#include "common/citation.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/localaxes.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/loadmf.hpp"
#include "common/obank.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "geometry/geom.hpp"
#include "geometry/poptab.hpp"
#include "geometry/rdwbn.hpp"
#include "spacegroup/origin.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::geom {

namespace {

constexpr int npar = 16;   // parameter file
constexpr int nbank = 30;  // databank
constexpr int ncry = 9;    // coordinate export
constexpr double max_cell_edge = 1000.0;       // the listing's f8.4
constexpr double max_search_distance = 100.0;  // the limits of the SELECT line, A
constexpr int value_column = 36;

[[noreturn]] void open_error(const std::string& what, const std::string& name, int code) {
  vqtextio(ff::format("(' *** Open error on ',a,' file (',a,'):',i0)", what, name, code));
  throw Stop{1};
}

// A master-file card by its key, parsed; false when there is none.
bool card(int unit, std::string_view key, ParsedLine& pl) {
  std::string line;
  int rewind = 1, eof = 0;
  srchl(unit, key, rewind, line, eof);
  if (eof != 0) return false;
  pl = ParsedLine{};
  pl.line = line;
  freefm(pl);
  return true;
}

// One line of the SCAT table and the lines that belong to it.
struct ScatLine {
  ParsedLine pl;
  ParsedLine rdsd;  // the RDSD line, when word 4 is RDSD
};

std::vector<ScatLine> read_scat(Dist& m, int ntab) {
  ParsedLine head;
  if (!card(m.nmas, "SCAT", head)) {
    write(m.nout, "(a)", "*** Error: SCAT TABLE missing from master file");
    vqexit(" *** Error: SCAT TABLE missing from master file");
  }
  std::vector<ScatLine> lines(static_cast<std::size_t>(ntab));
  const ParsedLine& pl = common().ff;
  auto next = [&](int t) {
    int eof = 0;
    readmf(m.nout, m.nmas, eof);
    if (eof != 0)
      throw Error("vq.mas: the SCAT table ends after " + std::to_string(t - 1) + " of the " + std::to_string(ntab) +
                  " scattering tables of the parameter file");
  };
  for (int t = 1; t <= ntab; ++t) {
    next(t);
    // A value that filled its field against the one before it would shift
    // the numbers after it.
    if (const std::string w = run_together_word(pl); !w.empty())
      throw Error("vq.mas: the SCAT row \"" + trimmed(pl.line) + "\" holds " + w +
                  ", numbers without a blank between them: put one between them");
    ScatLine& s = lines[std::size_t(t - 1)];
    s.pl = pl;
    if (pl.word[3] == "CHFW") {
      for (int k = 0; k < 5; ++k) next(t);
    } else if (pl.word[3] == "RDSD") {
      next(t);
      s.rdsd = pl;
    }
  }
  return lines;
}

// The element symbol of a label: up to its first '(' or blank.
std::string element_of(const std::string& label) {
  std::string s = label.substr(0, label.find('('));
  s = s.substr(0, std::max<std::size_t>(1, s.find(' ')));
  return padded(s, 8);
}

void read_model(Dist& m, ParHeader& h) {
  rparh(m.nout, npar, h);
  // The counts of the USAGE record size the model: a damaged one must stop
  // before it asks for gigabytes.
  check_usage_counts(h, units().name(npar));
  m.allocatemodel(h.natoms(), h.ndummy(), h.nkappa());
  m.tables.assign(std::size_t(h.ntables()), ScatTable{});
  const std::string file = units().name(npar);
  m.parfile = file;
  m.par_nvar = h.nvar();

  for (int i = 1; i <= m.ndum; ++i) {
    m.dummy_labels[std::size_t(i - 1)] = padded(cif_dummy_label(i), 8);
    rpard(m.nout, npar, m.dummy[std::size_t(i - 1)]);
  }
  const int lfile = h.lmax();
  for (int i = 1; i <= m.natom; ++i) {
    ParAtom pa;
    rpara(m.nout, npar, lfile, pa);
    Atom& a = m.atom(i);
    a.label = padded(pa.label, 8);
    a.spelled = pa.spelled;
    a.ax1 = pa.ints[0];
    a.ax2 = pa.ints[1];
    a.atom0 = pa.ints[2];
    a.atom1 = pa.ints[3];
    a.atom2 = pa.ints[4];
    a.isftb = pa.ints[6];
    a.isfz = pa.ints[7];
    a.lmax = pa.ints[8];
    a.x = pa.xyz;
    a.sof = pa.occ;
    for (std::size_t k = 0; k < 6; ++k) a.u[k] = pa.u[k];
    a.pv = pa.pv;
    auto bad = [&](const std::string& what, int value, int limit) {
      throw Error(file + ": atom " + trimmed(a.label) + ": " + what + " " + std::to_string(value) +
                  " is outside 1.." + std::to_string(limit));
    };
    if (a.isftb < 1 || a.isftb > int(m.tables.size())) bad("scattering table", a.isftb, int(m.tables.size()));
    if (a.isfz < 1 || a.isfz > m.nkap) bad("kappa set", a.isfz, m.nkap);
    for (int ref : {std::abs(a.atom0), a.atom1, a.atom2})
      if (ref > m.natom + m.ndum) bad("local-axes atom", ref, m.natom + m.ndum);
    int k = 0;
    for (int l = 0; l <= std::min(lfile, 4); ++l) {
      static const int order1[3] = {1, -1, 0};
      for (int c = 0; c < 2 * l + 1; ++c, ++k) {
        const int mm = l == 1 ? order1[c] : (c == 0 ? 0 : ((c + 1) / 2) * (c % 2 == 1 ? 1 : -1));
        m.pilm(i, l, mm) = pa.plm[std::size_t(k)];
      }
    }
  }
  for (int k = 1; k <= m.nkap; ++k) {
    int set = 0;
    std::array<double, 6> v{};
    rpark(m.nout, npar, set, v);
    for (int c = 0; c < 6; ++c) m.kappa(k, c) = v[std::size_t(c)];
  }
}

// The databank entries of the scattering tables and the SCAT table; false
// when a table reads its form factors from a table (RDTB), which leaves the
// charges undefined.
bool read_tables(Dist& m) {
  std::string key;
  {
    ParsedLine bank;
    if (card(m.nmas, "BANK", bank) && bank.nword >= 2) key = bank.word_orig[1].substr(0, 64);
  }
  write(m.nout, "(80('!')/'!',17x,' <<< V Q D I S T >>>',a41,'!'/80('!'))", padded(getvqversion(), 40));
  write(m.nout, "(' Databank file is being read.'/)");

  const int ntab = int(m.tables.size());
  const std::vector<ScatLine> scat = read_scat(m, ntab);

  int unit = nbank;
  int ierr = 0;
  obank(unit, key, ierr);
  if (ierr != 0) {
    const std::string name = trimmed(key);  // whole: a data directory may hold blanks
    write(m.nout, "(' *** Open error on databank file (',a,'):',i0)", name, ierr);
    vqexit(ff::format("(' *** Open error on databank file (',a,'):',i0)", name, ierr));
  }
  for (int t = 1; t <= ntab; ++t) {
    std::string symbol, label;
    for (const Atom& a : m.atoms)
      if (a.isftb == t) {
        symbol = element_of(a.label);
        label = a.label;
        break;
      }
    // A table no atom uses: its element from the SCAT table.
    if (symbol.empty()) {
      symbol = padded(scat[std::size_t(t - 1)].pl.word_orig[0], 8);
      label = "(SCAT table " + std::to_string(t) + ")";
    }
    write(m.nout, "(' Element type: ',a4)", symbol);
    ScatTable& tab = m.tables[std::size_t(t - 1)];
    tab.symbol = symbol;
    int z = 0, rvdw = 0, rcov = 0;
    rdwbn(m, unit, symbol, label, t, 1, z, rvdw, rcov);
    tab.z = z;
    tab.rcov = double(float(rcov) / 100.0f);
    tab.rvdw = double(float(rvdw) / 100.0f);
    write(m.nout, "('  Covalent and van der Waals radii: ',2f10.4/)", tab.rcov, tab.rvdw);
  }

  bool charges = true;
  for (int t = 1; t <= ntab; ++t) {
    const ScatLine& s = scat[std::size_t(t - 1)];
    ScatTable& tab = m.tables[std::size_t(t - 1)];
    tab.ecore = 0.0;
    for (int k = 0; k < 18; ++k)
      if (s.pl.num[std::size_t(k)] >= 0.0) tab.ecore += s.pl.num[std::size_t(k)];
    const auto& w = s.pl.word;
    if (w[3] == "CHFW") continue;
    if (w[3] == "RDSD") {
      for (std::size_t l = 0; l < 5; ++l) {
        tab.nxr[l] = int(s.rdsd.num[2 * l]);
        tab.zeta[l] = s.rdsd.num[2 * l + 1];
      }
    } else if (w[1] == "RDTB" || w[2] == "RDTB" || w[3] == "RDTB") {
      write(m.nout, "(a,a)", " Sorry, cannot produce table showing net charges ",
            "if RDTB option is used for scattering factors.");
      charges = false;
    }
  }
  cfile(unit);
  return charges;
}

// The crystal system of space group number n (International Tables A).
std::string crystal_system(int n) {
  if (n <= 2) return "triclinic";
  if (n <= 15) return "monoclinic";
  if (n <= 74) return "orthorhombic";
  if (n <= 142) return "tetragonal";
  if (n <= 167) return "trigonal";
  if (n <= 194) return "hexagonal";
  return "cubic";
}

// A Hall symbol of the table with its change of origin written as Hall
// writes it: "P 32 2c (0 0 -1)" for the table's "P 32 2c (00-1)".
std::string hall_text(std::string_view hall) {
  const auto open = hall.find('(');
  if (open == std::string_view::npos) return std::string(hall);
  std::string out(hall.substr(0, open + 1));
  bool first = true;
  for (std::size_t i = open + 1; i < hall.size() && hall[i] != ')'; ++i) {
    if (!first) out += ' ';
    if (hall[i] == '-' && i + 1 < hall.size()) out += hall[i++];
    out += hall[i];
    first = false;
  }
  return out + ")";
}

// The space group of the operators, when they are a setting of the table as
// they stand (in the table's origin): its crystal system, number, symbols.
void space_group_items(const std::vector<SymOp>& ops) {
  const sg::SettingMatch match = sg::find_setting(ops, false);
  if (match.row == 0 || match.moved()) return;
  const sg::Setting& s = sg::sg_data[std::size_t(match.row - 1)];
  cif::set_pposval_(value_column);
  cif::pchar_("_space_group_crystal_system", crystal_system(s.number));
  cif::set_pposval_(value_column);
  cif::pnumd_("_space_group_IT_number", double(s.number), 0.0);
  // The origin choice, or the axes of a rhombohedral group, after the
  // symbol as CIFs give them ("F d -3 m :2", "R -3 :H").
  std::string hm(s.hm_long);
  const std::size_t colon = s.hm_short.rfind(':');
  const std::string_view suffix = colon == std::string_view::npos ? std::string_view() : s.hm_short.substr(colon + 1);
  if (s.set == 1 || s.set == 2)
    hm += " :" + std::to_string(s.set);
  else if (suffix == "h" || suffix == "r")
    hm += suffix == "h" ? " :H" : " :R";
  cif::set_pposval_(value_column);
  cif::pchar_("_space_group_name_H-M_alt", hm);
  cif::set_pposval_(value_column);
  cif::pchar_("_space_group_name_Hall", hall_text(s.hall));
}

void cif_header(Dist& m) {
  cif::set_plzero_(true);
  cif::set_align_(true);
  cif::set_nblanko_(true);
  cif::set_pdecp_(false);
  cif::set_tabl_(false);
  // The operators first: the ties they put on the cell enter the volume's s.u.
  const SymmetryList sym = xgetsym(m.nmas, m.nout, vq_max_symops);
  m.ops = sym.ops;
  m.cell_ties = cell_ties(m.ops, m.celld);
  cif::pdata_(m.cid);
  cif::pcmnt_(" ");
  static constexpr const char* names[6] = {"_cell_length_a",   "_cell_length_b",  "_cell_length_c",
                                           "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::size_t k = 0; k < 6; ++k) {
    cif::set_pposval_(value_column);
    cif::pnumd_(names[k], m.celld[k], m.ecelld[k]);
  }
  double v = 0.0, sv = 0.0;
  cell_volume(m.cell, m.cell_ties.covariance(m.ecelld), deg_to_rad, v, sv);
  cif::set_pposval_(value_column);
  cif::pnumd_("_cell_volume", v, sv);
  cif::pcmnt_(" ");
  space_group_items(m.ops);
  cif::ploop_("_space_group_symop_id");
  cif::ploop_("_space_group_symop_operation_xyz");
  for (int i = 1; i <= m.nr(); ++i) {
    cif::set_pposval_(1);
    cif::pnumd_(" ", double(i), 0.0);
    cif::set_pposval_(10);
    cif::pchar_(" ", symcif_text(m.ops[std::size_t(i - 1)]));
  }
  cif::pcmnt_(" ");
  for (const char* n :
       {"_computing_structure_refinement", "_computing_molecular_graphics", "_computing_publication_material"}) {
    cif::set_pposval_(value_column);
    cif::pchar_(n, vq_short_reference);
  }
  cif::pcmnt_(" ");
  for (std::string_view line : vq_references) cif::ptext_("_publ_section_references", line);
}

// The cell as the CELL card gives it: edges up to the 1000 A the listing
// holds, angles of a cell.
void check_cell_card(const std::array<double, 6>& cell, const std::string& line) {
  for (std::size_t k = 0; k < 6; ++k) {
    const bool edge = k < 3;
    const double v = cell[k];
    if (edge ? !(v > 0.0 && v < max_cell_edge) : !(v > 0.0 && v < 180.0))
      throw Error("vq.mas: the CELL card gives " + std::string(edge ? "an edge of " : "an angle of ") + number_text(v) +
                  (edge ? " A, outside 0 to 1000 A" : " degrees, outside 0 to 180 degrees") + ": " + line);
  }
}

// Standard uncertainties of the cell: not negative, and each below its
// value (an angle's below 90 degrees).
void check_cellsd_card(const std::array<double, 6>& cell, const std::array<double, 6>& su, const std::string& line) {
  for (std::size_t k = 0; k < 6; ++k) {
    const double limit = k < 3 ? cell[k] : 90.0;
    if (!(su[k] >= 0.0 && su[k] < limit))
      throw Error("vq.mas: the CELLSD card gives the s.u. " + number_text(su[k]) + " of " +
                  (k < 3 ? "an edge of " + number_text(cell[k]) + " A" : std::string("an angle")) + ", outside 0 to " +
                  number_text(limit) + ": " + line);
  }
}

// The SELECT line after the MODULE line of the section.
void selection(Dist& m, Options& words, double& rmin, double& rmax, bool& exportc) {
  units().rewind(m.nmas);
  const ParsedLine& pl = common().ff;
  for (;;) {
    int eof = 0;
    readmf(m.nout, m.nmas, eof);
    if (eof != 0) vqexit(" MODULE VQDIST not found in Master File");
    if (pl.nword >= 2 && pl.word[1] == "VQDIST") break;
  }
  int eof = 0;
  readmf(m.nout, m.nmas, eof);
  if (eof != 0) vqexit(" MODULE VQDIST not found in Master File");
  // A number without a finite value reads as a word and would shift the
  // options and limits after it.
  for (int k = 1; k <= pl.nword; ++k) {
    const std::string& w = pl.word[std::size_t(k - 1)];
    if (nonfinite_number(w))
      throw Error("vq.mas, VQDIST section: " + w + " is no finite number on the line \"" + trimmed(pl.line) + "\"");
  }
  words.fill(std::string());
  exportc = false;
  // A starred word is a table or option: one the program does not know (a
  // misspelling, BOND for BON) or one beyond the seven places would be
  // passed over, and the table asked for not made.
  static constexpr std::array<std::string_view, 10> known = {"BON", "ANG", "LOC", "CON", "NON",
                                                              "TOR", "COR", "ATO", "ASY", "EXPORT"};
  for (int k = 4; k <= pl.nword; ++k) {
    if (pl.star[std::size_t(k - 1)] == 0) continue;
    const std::string& w = pl.word[std::size_t(k - 1)];
    if (k > 10)
      throw Error("vq.mas, VQDIST section: the starred word *" + w + " stands beyond word 10, where no option is read: \"" +
                  trimmed(pl.line) + "\"");
    if (std::find(known.begin(), known.end(), w) == known.end())
      throw Error("vq.mas, VQDIST section: *" + w +
                  " is none of the tables and options BON ANG LOC CON NON TOR COR ATO ASY EXPORT: \"" +
                  trimmed(pl.line) + "\"");
  }
  for (int k = 4; k <= 10 && k <= pl.nword; ++k) {
    if (pl.star[std::size_t(k - 1)] == 0) continue;
    const std::string w = pl.word[std::size_t(k - 1)].substr(0, 8);
    words[std::size_t(k - 4)] = w;
    if (w == "EXPORT") exportc = true;
  }
  const bool s2 = pl.nword >= 2 && pl.star[1] != 0, s3 = pl.nword >= 3 && pl.star[2] != 0;
  rmin = s2 ? pl.num[0] : 0.009999999776482582;
  rmax = s2 && s3 ? pl.num[1] : 0.0;
  // A starred limit takes its number; distances are searched up to 100 A.
  const int limits = s2 && s3 ? 2 : s2 ? 1 : 0;
  if (pl.nnum < limits)
    throw Error("vq.mas, VQDIST section: the line names " + std::to_string(limits) + " distance limit(s) and holds " +
                std::to_string(pl.nnum) + " number(s): \"" + trimmed(pl.line) + "\"");
  for (int k = 0; k < limits; ++k)
    if (!(pl.num[std::size_t(k)] >= 0.0 && pl.num[std::size_t(k)] <= max_search_distance))
      throw Error("vq.mas, VQDIST section: the distance " + number_text(pl.num[std::size_t(k)]) +
                  " lies outside 0 to " + number_text(max_search_distance) + " A: \"" + trimmed(pl.line) + "\"");
  // Limits out of order would turn the explicit range into sums of
  // covalent radii without a word.
  if (limits == 2 && !(rmax > rmin))
    throw Error("vq.mas, VQDIST section: the largest distance " + number_text(rmax) + " A is not above the smallest " +
                number_text(rmin) + " A: \"" + trimmed(pl.line) + "\"");
}

// Coordinates for CRYSTAL03/06; a file that cannot be opened is skipped.
void export_crystal(const Dist& m) {
  if (vqopen(ncry, vq_default_name(m.cid, m.mid, "dis", "cry", 0), "UNKNOWN", "FORMATTED", 0, true) != 0) return;
  write(ncry, "(a,/)", " Coordinates in CRYSTAL03/06 format");
  write(ncry, "(i0)", m.natom);
  for (const Atom& a : m.atoms) write(ncry, "(i3,3f12.6)", m.tables[std::size_t(a.isftb - 1)].z, a.x);
  units().close(ncry);
}

}  // namespace

std::string symcif_text(const SymOp& op) {
  std::string text;
  for (std::size_t q = 0; q < 3; ++q) {
    if (q > 0) text += ",";
    opcif(text, op.rot[q], op.trans[q]);
  }
  return text;
}

int run_vqdist(Dist& m) {
  vqverbosity(common().verbose);
  vqstartup();
  set_vqlcmf();
  getcmid(m.cid, m.mid);
  vqtime(0);

  std::string name;
  int unit = m.nout;
  if (const int rc = ofile(unit, m.cid, m.mid, "dis", "out", 0, name, "UNKNOWN,LISTING"); rc != 0)
    open_error("output", name, rc);
  editmas();
  if (!units().is_open(m.nmas)) {
    unit = m.nmas;
    name.clear();
    // The master file is the structure's, shared by its models.
    if (const int rc = ofile(unit, m.cid, "", "", "mas", 0, name, "OLD"); rc != 0)
      open_error("master", name, rc);
  }
  ldcycle(m.nout, m.cid, m.mid);
  int ierr = 0;
  unit = npar;
  oparm(m.nout, unit, m.cid, m.mid, "OLD", 1, ierr);

  cif::ciftbx_init();
  cif::set_line_(80);
  cif::init_(9, m.ncif, 10, m.nout);
  cif::pfile_(vq_default_name(m.cid, m.mid, "dis", "cif", 0));
  unit = m.ntex;
  name.clear();
  if (const int rc = ofile(unit, m.cid, m.mid, "", "tex", 0, name, "ANYWAY,REPLACE"); rc != 0)
    open_error("tex output", name, rc);

  // The cell: the angles become cosines, their s.u. those of the cosines.
  ParsedLine pl;
  if (!card(m.nmas, "CELL ", pl)) {
    write(m.nout, "(a)", "*** Error: CELL instruction missing from master file");
    vqexit(" *** Error: CELL instruction missing from master file");
  }
  if (pl.nnum < 6) throw Error("vq.mas: the CELL card needs six numbers: " + trimmed(pl.line));
  for (std::size_t k = 0; k < 6; ++k) m.celld[k] = pl.num[k];
  check_cell_card(m.celld, trimmed(pl.line));
  if (card(m.nmas, "CELLSD", pl)) {
    if (pl.nnum < 6) throw Error("vq.mas: the CELLSD card needs six numbers: " + trimmed(pl.line));
    for (std::size_t k = 0; k < 6; ++k) m.ecelld[k] = pl.num[k];
    check_cellsd_card(m.celld, m.ecelld, trimmed(pl.line));
  } else {
    write(m.nout, "(a)", "*** Warning: CELLSD instruction missing from master file");
    m.ecelld.fill(0.0);
  }
  m.cell = m.celld;
  m.ecell = m.ecelld;
  for (std::size_t k = 3; k < 6; ++k) {
    m.cell[k] = std::cos(m.celld[k] * deg_to_rad);
    m.ecell[k] = std::sqrt(std::max(1.0 - m.cell[k] * m.cell[k], 0.0)) * m.ecelld[k] * deg_to_rad;
  }

  ParHeader h;
  read_model(m, h);
  const bool charges = read_tables(m);
  if (m.cid.empty()) m.cid = h.cid;
  write(m.nout, "(/' Functions and errors for ',a8,'  Model',4I2)", m.cid, h.model);
  cif_header(m);

  Options words;
  double rmin = 0.0, rmax = 0.0;
  bool exportc = false;
  selection(m, words, rmin, rmax, exportc);

  int ato = 0;
  geom(m, rmin, rmax, words, h, ato);
  // Written once the model and its covariances have been read: a run that
  // stops on them leaves an older export as it was.
  if (exportc) export_crystal(m);
  atom_populations(m);
  cif::pcmnt_(" ");
  if (ato == 1) poptab(m);
  cif::close_();
  cfile(m.ntex);
  if (h.model[0] >= 0 && charges) statab(m);

  wrvqtime(vqtime(1), 0);
  return 0;
}

}  // namespace vq::geom
