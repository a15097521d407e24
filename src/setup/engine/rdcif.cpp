// The CIF structure reader and its reflection sources.
#include "setup/engine/rdcif.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "ciftbx/ciftbx.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/figures.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/geometry.hpp"
#include "common/localaxes.hpp"
#include "common/getsym.hpp"
#include "common/parmio.hpp"
#include "common/populations.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/textlines.hpp"
#include "setup/engine/admit.hpp"
#include "setup/engine/atomdef.hpp"
#include "setup/engine/cifsym.hpp"
#include "setup/engine/databank.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/rdshelx.hpp"
#include "setup/engine/readfail.hpp"
#include "setup/engine/spgid.hpp"

namespace vq::setup {

namespace {

// The toolbox's channels: input CIF, output CIF, scratch copy.
constexpr int cif_in = 7, cif_out = 8, cif_scratch = 9;
constexpr int max_blocks = 20;

// A CIF number: a decimal with an optional exponent and an optional
// standard uncertainty in parentheses in units of its last digit ("0.123(4)",
// "1.5e-3(2)", "-12(3)"); false for any other text and for values beyond the
// range of a double.
bool cif_number(const std::string& text, double& value, double& su) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  std::string mant;
  if (i < n && (text[i] == '+' || text[i] == '-')) mant += text[i++];
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] == '.' && !point)); ++i) {
    if (text[i] == '.') {
      point = true;
    } else {
      ++digits;
      if (point) ++decimals;
    }
    mant += text[i];
  }
  if (digits == 0) return false;
  std::string sudigits, exponent;
  auto read_su = [&]() {
    if (i >= n || text[i] != '(' || !sudigits.empty()) return true;
    const std::size_t close = text.find(')', i);
    if (close == std::string::npos || close == i + 1) return false;
    sudigits = text.substr(i + 1, close - i - 1);
    if (!std::all_of(sudigits.begin(), sudigits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return false;
    i = close + 1;
    return true;
  };
  if (!read_su()) return false;
  if (i < n && std::string("eEdD").find(text[i]) != std::string::npos) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    const std::size_t start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) exponent += text[i++];
    if (i == start) return false;
  }
  if (!read_su() || i != n) return false;
  const int e = exponent.empty() ? 0 : std::atoi(exponent.c_str());
  value = std::strtod((mant + "e" + std::to_string(e)).c_str(), nullptr);
  su = sudigits.empty() ? 0.0 : std::strtod((sudigits + "e" + std::to_string(e - decimals)).c_str(), nullptr);
  return std::isfinite(value) && std::isfinite(su);
}

// The items of the data block being read, with the file and line named in
// the messages about them.
class Items {
public:
  explicit Items(std::string file) : file_(std::move(file)) {}

  const std::string& file() const { return file_; }
  std::string where() const { return file_ + " line " + std::to_string(cif::recn_()); }

  // A syntax error found by the toolbox stops the reader, and so does a
  // quoted string the tokenizer read to the end of its line (the toolbox
  // reads on with a warning): the value and those after it may be others
  // than the file meant.
  void check() const {
    if (const int line = cif::quoterec_(); line > 0)
      reader_fatal(" * * * FATAL: " + file_ + " line " + std::to_string(line) +
                   ": a quoted string is not closed on its line: the CIF is damaged");
    if (!cif::lstop_()) return;
    reader_fatal(" * * * FATAL: " + file_ + " line " + std::to_string(cif::errrec_()) + ": " + trimmed(cif::errmess_()) +
          ": the CIF is damaged");
  }

  // A numeric item: false when it is absent or null (? or .); a value that
  // is no finite number stops the reader.  su is 0 when none is given.  The
  // value is read from its text: the toolbox types a loop column as a whole,
  // so one bad value would make every value of its column text.
  bool number(std::string_view name, double& value, double& su) const {
    if (!cif::test_(name)) {
      check();
      return false;
    }
    std::string text;
    cif::char_(name, text);
    check();
    if (!cif_number(trimmed(text), value, su)) {
      reader_fatal(" * * * FATAL: " + where() + ": the value of " + std::string(name) + " is not a number: " +
                   trimmed(text));
    }
    return true;
  }
  bool number(std::string_view name, double& value) const {
    double su = 0.0;
    return number(name, value, su);
  }
  // A numeric item that must be given.
  double required(std::string_view name, const std::string& what) const {
    double v = 0.0;
    if (!number(name, v)) reader_fatal(" * * * FATAL: " + where() + ": " + what + " has no value of " + std::string(name));
    return v;
  }
  // A text item: false when it is absent or null.
  bool text(std::string_view name, std::string& value) const {
    value.clear();
    const bool ok = cif::char_(name, value);
    check();
    return ok;
  }

private:
  std::string file_;
};

// What the structure part hands on to the reflection part.
struct CifRead {
  std::string file;   // the structure CIF
  std::string fcf;    // its reflection CIF
  std::string block;  // the data block read
  double tbar = 0.05; // mean path length of reflections without one
};

// The data names of a data block: in lower case, as the toolbox compares
// them, with the name as written.
using NameSet = std::map<std::string, std::string>;

constexpr double eight_pi2 = 8.0 * 3.14159265358979323846 * 3.14159265358979323846;

// A control byte (no CIF holds one) would be read as a part of a value and
// shown raw by the messages that quote it.
void refuse_control_bytes(const std::string& file) {
  if (const int line = cif::ctrlrec_(); line > 0)
    reader_fatal(" * * * FATAL: " + file + " line " + std::to_string(line) + ": control byte " +
                 std::to_string(cif::ctrlbyte_()) + " in the line: this is no text file");
}

// Two blocks of one name, or an item given twice in the block read: a CIF
// may hold neither, and which one is meant cannot be known (the toolbox
// would take the first).
void refuse_repeated_blocks(const std::string& file) {
  for (const cif::Repeat& r : cif::repeated_blocks_())
    reader_fatal(" * * * FATAL: " + file + " line " + std::to_string(r.line) + ": a second data block data_" + r.name +
                 " (the first at line " + std::to_string(r.first) +
                 "): a CIF names each block once, and which one is meant cannot be known");
}
void refuse_repeated_items(const std::string& file) {
  for (const cif::Repeat& r : cif::repeated_items_())
    reader_fatal(" * * * FATAL: " + file + " line " + std::to_string(r.line) + ": " + r.name + " is given a second " +
                 "time in data_" + trimmed(cif::bloc_()) + " (first at line " + std::to_string(r.first) +
                 "): a CIF gives each item once, and which value is meant cannot be known");
}

// Items before the first data block header: a CIF holds its items in
// blocks, and the toolbox would take them for a block without a name.
void refuse_headerless(const std::string& file) {
  if (const int line = cif::headerless_(); line > 0)
    reader_fatal(" * * * FATAL: " + file + " line " + std::to_string(line) +
                 ": a data item before the first data_ line: a CIF holds its items in data blocks");
}

// 1. The data block: the one named like the wanted name (upper case), else
// the first that is not GLOBAL; items gets its data names.
std::string choose_block(const Items& c, const std::string& wanted, int lunout, NameSet& items) {
  std::vector<std::string> names;
  while (cif::data_("")) {
    c.check();
    if (int(names.size()) < max_blocks) names.push_back(upper_case(cif::bloc_()));
  }
  c.check();
  refuse_repeated_blocks(c.file());
  refuse_headerless(c.file());
  if (names.empty()) reader_fatal("\n * * * No data_ statement found !\n * * * FATAL: " + c.file() + " holds no data block\n");
  // A GLOBAL block holds what the blocks after it share; as the only block
  // (as some databases write their files) it is read when it has atom sites.
  if (names.size() == 1 && names[0] == "GLOBAL") {
    const bool sites = cif::data_("GLOBAL") && cif::test_("_atom_site_fract_x");
    c.check();
    if (!sites) {
      reader_fatal("\n * * * Only a GLOBAL data block found !\n * * * FATAL: " + c.file() +
                   " holds no other data block, and its GLOBAL block no atom sites\n");
    }
  }
  write(lunout, "(8x,'The following data blocks were found :')");
  write(lunout, "(8x,20(a,2x))", names);
  std::string chosen;
  for (const auto& n : names) {
    if (n == wanted) chosen = n;
  }
  if (chosen.empty()) chosen = names[0] == "GLOBAL" && names.size() > 1 ? names[1] : names[0];
  if (!cif::data_(chosen)) reader_fatal(" * * * FATAL: " + c.file() + ": the data block " + chosen + " cannot be read again");
  c.check();
  refuse_repeated_items(c.file());
  for (std::string name; cif::name_(name);) items.emplace(lower_case(name), name);
  write(lunout, "(/8x,'Accessing items in data block : ',a/)", chosen);
  if (chosen != wanted) write(warning_channel, "(' * * * COMMENT: no data block name matches CID <', a, '>')", wanted);
  return chosen;
}

// 2. The radiation named by the file; anything but X-rays and neutrons is
// taken for X-rays with a warning.
void radiation(SetupModel& s, const Items& c) {
  Reff& r = s.reff;
  r.radtype = "x-ray";
  std::string text;
  if (c.text("_diffrn_radiation_probe", text)) {
    text = lower_case(text);
    if (radfound(text)) r.radtype = trimmed(text);
  } else if (c.text("_diffrn_radiation_type", text)) {
    text = lower_case(text);
    bool xray = false;
    for (const char* k : {"mok\\a", "cuk\\a", "agk\\a", "mo k\\a", "cu k\\a", "ag k\\a"}) {
      xray = xray || text.find(k) != std::string::npos;
    }
    if (!xray && radfound(text)) r.radtype = trimmed(text);
  }
  if (r.radtype == "neutron") {
    r.lneutron = 1;
  } else if (r.radtype != "x-ray") {
    write(warning_channel, "(' * * * WARNING: Radiation type given as : ',a/7x,'VQ only works with experimental or "
                           "theoretical X-ray',' or neutron structure factors !!!')",
          r.radtype);
    r.radtype = "x-ray";
  }
}

// The wavelength a CIF's data block gives, checked: false when it gives none.
bool cif_wavelength(const Items& c, double& lambda) {
  if (!c.number("_diffrn_radiation_wavelength", lambda)) return false;
  if (const std::string why = wavelength_fault(lambda); !why.empty())
    reader_fatal(" * * * FATAL: " + c.file() + ": _diffrn_radiation_wavelength: " + why);
  return true;
}

// The data block of the reflection CIF open in the toolbox that holds the
// structure's reflections: the block named like the structure's; else, in a
// file of one data block, that block whatever its name (a database CIF
// data_9009668 with the data_CALC of a program that computed them); else ""
// with the file's blocks in names.  The block returned is not yet the one
// the toolbox reads unless it is the structure's.
std::string reflection_block(const Items& c, const CifRead& cr, std::vector<std::string>& names) {
  if (cif::data_(cr.block)) return cr.block;
  c.check();
  while (cif::data_("")) {
    c.check();
    names.push_back(trimmed(cif::bloc_()));
  }
  c.check();
  return names.size() == 1 ? names[0] : std::string();
}

// The wavelength of the reflection CIF, for a structure CIF that gives
// none: in the block its reflections are read from; 0 when it gives none
// either.  The toolbox holds one file at a time: the structure CIF is
// opened again at its block.
double reflection_cif_wavelength(const CifRead& cr, int lunout) {
  double lambda = 0.0;
  auto open = [&](const std::string& file) {
    cif::ciftbx_init();
    cif::init_(cif_in, cif_out, cif_scratch, lunout);
    return cif::ocif_(file);
  };
  if (std::filesystem::exists(cr.fcf) && open(cr.fcf)) {
    const Items f(cr.fcf);
    std::vector<std::string> names;
    const std::string block = reflection_block(f, cr, names);
    const bool in_block = !block.empty() && (block == cr.block || cif::data_(block));
    f.check();
    if (!in_block || !cif_wavelength(f, lambda)) lambda = 0.0;
  }
  if (!open(cr.file) || !cif::data_(cr.block))
    reader_fatal(" * * * FATAL: " + cr.file + ": the data block " + cr.block + " cannot be read again");
  Items(cr.file).check();
  return lambda;
}

// 3. Cell with its uncertainties and the wavelength (where the structure
// CIF gives none, that of its reflection CIF).
void cell(SetupModel& s, const Items& c, const CifRead& cr) {
  static constexpr std::array<const char*, 6> names = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                       "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  const int lunout = s.inout.lunout;
  std::array<double, 6> sd{};
  bool lengths = true, angles = true;
  for (std::size_t i = 0; i < 6; ++i) {
    double v = 0.0, su = 0.0;
    if (c.number(names[i], v, su)) {
      s.metric.cell[i] = v;
      sd[i] = su;
    } else {
      (i < 3 ? lengths : angles) = false;
    }
  }
  // Without its lengths the cell of the structure is unknown.
  if (!lengths) {
    write_line(lunout, " Cell length(s) missing!");
    reader_fatal(" Cell length(s) missing!\n * * * FATAL: " + c.file() +
          " does not give the cell lengths _cell_length_a, _cell_length_b and _cell_length_c");
  }
  if (!angles) write_line(lunout, " Cell angle(s) missing!");
  const auto& cl = s.metric.cell;
  double lambda = 0.0;
  if (cif_wavelength(c, lambda)) {
    s.cnst.wave = lambda;
  } else if (const double given = reflection_cif_wavelength(cr, lunout); given > 0.0) {
    s.cnst.wave = given;
    write(warning_channel, "(' * * * COMMENT: ',a,' gives no wavelength: that of ',a,', ',a,' A, is taken')", c.file(),
          cr.fcf, number_text(given));
  } else {
    write_line(lunout, " Wavelength missing!");
    write(warning_channel, "(' * * * WARNING: Wavelength missing in CIF !!'/7x,'Assumed wavelength = ',f9.5)",
          s.cnst.wave);
  }
  if (const std::string why = cell_fault(cl); !why.empty()) reader_fatal(" * * * FATAL: " + c.file() + ": " + why);
  if (const std::string why = cellsd_fault(cl, sd); !why.empty())
    reader_fatal(" * * * FATAL: " + c.file() + ": the s.u. of the cell: " + why);
  write(lunout, "(a,6f10.4)", " Cell ", cl);
  write(lunout, "(6x,6f10.4)", sd);
  write(lunout, "(/a,f10.5)", " Wavelength : ", s.cnst.wave);
  celm(s, 0);
  // A cell given before (by CELL and CELLSD lines of the keyword file).
  const std::string items = "_cell_length_a .. _cell_angle_gamma";
  if (const std::string twice = note_cell(s, c.file(), items); !twice.empty()) reader_fatal(twice);
  if (const std::string twice = note_cell_su(s, c.file(), items); !twice.empty()) reader_fatal(twice);
  write_apart(s.inout.lunmas, "(a6,6f10.4)", "CELL  ", cl);
  write_apart(s.inout.lunmas, "(a6,6f10.4)", "CELLSD", sd);
  write_apart(s.inout.lunmas, "(a,f10.5)", "WAVE  ", s.cnst.wave);
}

// 4. The operators, whatever their order; a list that is not closed gives
// no site multiplicities and is refused.
ListLattice symmetry(SetupModel& s, const Items& c) {
  ParsedLine& pl = common().ff;
  bool any = false;
  do {
    std::string op;
    if (!c.text("_symmetry_equiv_pos_as_xyz", op) && !c.text("_space_group_symop_operation_xyz", op)) {
      write_line(s.inout.lunout, " Equivalent positions missing!");
      break;
    }
    any = true;
    pl.line = upper_case(op.substr(0, 255));
    int serr = 0;
    rdsym(s, serr);
    if (serr == 1) reader_fatal(" Error reading SYMM card\n * * * FATAL: " + c.where() + ": " + trimmed(op));
    if (serr == 2) {
      reader_fatal(" * * * FATAL: " + c.where() + ": more than " + std::to_string(max_symops) +
            " symmetry operators; VQSET is compiled for a maximum of " + std::to_string(max_symops));
    }
  } while (cif::loop_());
  if (!any) {
    // Without a list only P 1 is known.
    std::string hm;
    double number = 0.0;
    const bool named = c.text("_symmetry_space_group_name_H-M", hm) || c.text("_space_group_name_H-M_alt", hm);
    const bool numbered = c.number("_space_group_IT_number", number) || c.number("_symmetry_Int_Tables_number", number);
    std::string compact = hm;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    const bool p1 = (named && upper_case(compact) == "P1") || (!named && numbered && number == 1.0);
    if (!p1) {
      reader_fatal(" * * * FATAL: " + c.file() + " lists no symmetry operators (_space_group_symop_operation_xyz or " +
            "_symmetry_equiv_pos_as_xyz)" + (named ? " for the space group " + trimmed(hm) : std::string()) +
            ": the operators are not derived from a space-group symbol");
    }
    ensure_identity(s);
  }
  CountRecord& np = s.npar;
  np.nopsx = np.nops;
  ListLattice lat;
  try {
    lat = getlatt(s, np.nopsx);
  } catch (const Error& e) {
    reader_fatal(" * * * FATAL: " + c.file() + ": " + e.what());
  }
  const std::vector<int> reps = cif_representatives(s, np.nopsx, lat.centric == 'C');
  const int full = int(reps.size()) * lat.nlat * (lat.centric == 'C' ? 2 : 1);
  if (full != np.nopsx) {
    reader_fatal(ff::format("(' * * * FATAL: ',a,': the ',i0,' symmetry operators are not a complete space group: ',i0,"
                     "' representatives with ',i0,' lattice translations',a,' make ',i0)",
                     c.file(), np.nopsx, int(reps.size()), lat.nlat, lat.centric == 'C' ? " and the inversion" : "",
                     full));
  }
  {
    // The same judgement as the SHELX cards get: the representatives with
    // the centring and the inversion must close into a group.
    std::vector<SymOp> ops;
    for (const int k : reps) ops.push_back(s.sym.ops[std::size_t(k)]);
    std::size_t at = 0;
    if (const std::string why = space_group_fault(s, ops, lat.centric == 'C', at); !why.empty())
      reader_fatal(" * * * FATAL: " + c.file() + ": the symmetry operators of the list are no space group: " + why);
  }
  np.nops = int(reps.size());
  symmetry_card(s, ff::format("(a4,2x,3(a:,1x))", "LATT", std::string(1, lat.centric), std::string(1, lat.letter)));
  return lat;
}

// 5. Mean path length of reflections without one, from the crystal size.
double path_length(const SetupModel& s, const Items& c) {
  double tbar = s.reff.lneutron == 1 ? 0.5 : 0.05;
  double sum = 0.0, v = 0.0;
  int n = 0;
  for (const char* name : {"_exptl_crystal_size_max", "_exptl_crystal_size_mid", "_exptl_crystal_size_min"}) {
    if (c.number(name, v)) {
      sum += v;
      ++n;
    }
  }
  if (n > 0) tbar = sum / n / 10.0;
  if (c.number("_exptl_crystal_size_rad", v)) tbar = 0.2 * v;
  return tbar;
}

// The space group the file names, for a check of the one the operators give.
void compare_group(const SetupModel& s, const Items& c) {
  double number = 0.0;
  if (!c.number("_space_group_IT_number", number) && !c.number("_symmetry_Int_Tables_number", number)) return;
  if (s.symm.ispgr != 0 && double(s.symm.ispgr) != number) {
    write(warning_channel, "(' * * * WARNING: the operators of ',a,' make space group ',i0,', the file names ',i0)",
          c.file(), s.symm.ispgr, int(number));
  }
}

// A label is a word of vq.mas and of vq.inp, which the programs read as
// ASCII text: a letter beyond it (an accented e in UTF-8) makes a label
// that vqfit cannot match.
void refuse_non_ascii(const Items& c, const std::string& what, const std::string& label) {
  if (std::none_of(label.begin(), label.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) return;
  reader_fatal(" * * * FATAL: " + c.where() + ": the " + what + " label " + trimmed(label) +
               " holds a letter that is no ASCII letter: vq.mas and vq.inp take labels of ASCII letters, digits and "
               "signs; rename the atom");
}

// 7 and 8. The atom sites (occupancy 0: dummy atoms) and the dummy atoms
// given as such; returns the adjusted labels of the atoms.
std::vector<std::string> atom_sites(SetupModel& s, const Items& c) {
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  CountRecord& np = s.npar;
  std::fill(a.itp.begin(), a.itp.end(), 1);
  np.ndum = 0;
  np.ntab = 0;
  std::vector<std::string> adjusted(1);
  std::vector<std::string> dummies;
  int nat = 0;
  auto add_dummy = [&](const std::string& label, const Vec3& x) {
    if (np.ndum == max_dummies) {
      reader_fatal(ff::format("(' * * * FATAL: ',a,': more than ',i0,' dummy atoms; VQSET is compiled for a maximum of ',i0)",
                       c.where(), max_dummies, max_dummies));
    }
    a.xdum[std::size_t(++np.ndum)] = x;
    dummies.push_back(label.substr(0, 8));
  };

  do {
    std::string label, type;
    const bool has_label = c.text("_atom_site_label", label);
    const bool has_type = c.text("_atom_site_type_symbol", type);
    double x0 = 0.0;
    const bool has_x = c.number("_atom_site_fract_x", x0);
    if (!has_label && !has_type && !has_x) break;  // no atom sites
    const std::string named = has_label ? trimmed(label) : "with type " + trimmed(type);
    if (!has_label && !has_type) reader_fatal(" * * * FATAL: " + c.where() + ": an atom site without label and type symbol");
    if (!has_x) reader_fatal(" * * * FATAL: " + c.where() + ": atom " + named + " has no value of _atom_site_fract_x");
    // A label of more than 8 characters would be cut into another one.
    if (trimmed(label).size() > 8)
      reader_fatal(" * * * FATAL: " + c.where() + ": the atom label " + trimmed(label) +
                   " is longer than the 8 characters of a label: rename the atom");
    refuse_non_ascii(c, "atom", label);
    label = label.substr(0, 8);
    const Vec3 x = {x0, c.required("_atom_site_fract_y", "atom " + named),
                    c.required("_atom_site_fract_z", "atom " + named)};
    double occ = 1.0;
    c.number("_atom_site_occupancy", occ);
    double uiso = 0.0, b = 0.0;
    if (!c.number("_atom_site_U_iso_or_equiv", uiso) && c.number("_atom_site_B_iso_or_equiv", b)) uiso = b / eight_pi2;
    if (const std::string why = atom_fault(x, occ, {uiso, 0.0, 0.0, 0.0, 0.0, 0.0}); !why.empty())
      reader_fatal(" * * * FATAL: " + c.where() + ": atom " + named + ": " + why);
    const int m = sitemult(s, x, np.nopsx);
    if (occ == 0.0) {
      add_dummy(label, x);
      continue;
    }
    if (nat == max_atoms) {
      reader_fatal(ff::format("(/' * * * FATAL: CIF has more than',i0,' atoms'/7x,'VQSET is compiled for a maximum of',i0,"
                       "' atoms.'/' * * * FATAL: ',a)",
                       max_atoms, max_atoms, c.where()));
    }
    const std::size_t i = std::size_t(++nat);
    a.lab[i] = label;
    a.lab_read[i] = label;
    s.element_from_label[i] = has_type ? 0 : 1;
    adjusted.push_back(has_type ? adjustlabel(label, type, s.label_serial) : label);
    p.xyz[i] = x;
    a.sof[i] = occ / m;
    s.occ[i] = occ;
    p.uij[i] = {uiso, 0.0, 0.0, 0.0, 0.0, 0.0};
  } while (cif::loop_());
  np.nat = nat;

  std::string label;
  while (c.text("_atom_local_dummy_label", label)) {
    refuse_non_ascii(c, "dummy atom", label);
    const Vec3 x = {c.required("_atom_local_dummy_fract_x", "dummy atom " + trimmed(label)),
                    c.required("_atom_local_dummy_fract_y", "dummy atom " + trimmed(label)),
                    c.required("_atom_local_dummy_fract_z", "dummy atom " + trimmed(label))};
    add_dummy(label, x);
    if (!cif::loop_()) break;
  }
  if (nat + np.ndum > max_atoms) {
    reader_fatal(ff::format("(/' * * * FATAL: CIF has more than',i0,' atoms + dummies'/7x,'VQSET is compiled for a maximum "
                     "of',i0,' atoms.'/' * * * FATAL: ',a)",
                     max_atoms, max_atoms, c.file()));
  }
  for (int k = 1; k <= np.ndum; ++k) {
    a.lab[std::size_t(nat + k)] = dummies[std::size_t(k - 1)];
    p.xyz[std::size_t(nat + k)] = a.xdum[std::size_t(k)];
  }
  return adjusted;
}

// 9. Anisotropic displacements, as U or as B.
void aniso(SetupModel& s, const Items& c) {
  static constexpr std::array<const char*, 6> ij = {"11", "22", "33", "12", "13", "23"};
  std::string label;
  while (c.text("_atom_site_aniso_label", label)) {
    // A row of no atom site would leave an atom isotropic without a word.
    bool site = false;
    for (int i = 1; i <= s.npar.nat + s.npar.ndum; ++i) site = site || s.atom.lab[std::size_t(i)] == label;
    if (!site) {
      write(warning_channel, "(' * * * WARNING: ',a,': _atom_site_aniso_label ',a,' names no atom of the loop of',"
                             "' _atom_site_label;'/7x,'its displacement parameters are not used')",
            c.where(), trimmed(label));
      if (!cif::loop_()) break;
      continue;
    }
    std::array<double, 6> u{};
    for (const char* kind : {"U", "B"}) {
      int given = 0;
      for (std::size_t k = 0; k < 6; ++k) {
        given += c.number(std::string("_atom_site_aniso_") + kind + "_" + ij[k], u[k]) ? 1 : 0;
      }
      if (given == 0) continue;
      if (given < 6) {
        reader_fatal(" * * * FATAL: " + c.where() + ": atom " + trimmed(label) + " has " + std::to_string(given) +
              " of the six _atom_site_aniso_" + kind + "_ij");
      }
      if (kind[0] == 'B') {
        for (double& v : u) v /= eight_pi2;
      }
      if (const std::string why = atom_fault({}, 1.0, u); !why.empty())
        reader_fatal(" * * * FATAL: " + c.where() + ": atom " + trimmed(label) + ": " + why);
      warn_indefinite(c.where() + ": atom " + trimmed(label), u);
      for (int i = 1; i <= s.npar.nat; ++i) {
        if (s.atom.lab[std::size_t(i)] != label) continue;
        s.atom.itp[std::size_t(i)] = 2;
        s.param.uij[std::size_t(i)] = u;
      }
      break;
    }
    if (!cif::loop_()) break;
  }
}

// The dispersion terms and neutron scattering lengths the CIF gives per
// atom type: the set-up takes its own tables for them, and the atom
// definitions name each one that differs (as for SHELX's DISP lines).  A
// length is in fm, the unit of the core dictionary.
void given_scattering(SetupModel& s, const Items& c) {
  std::string symbol;
  while (c.text("_atom_type_symbol", symbol)) {
    // The element is the symbol's letters ("Cu2+" is Cu).
    std::string element = trimmed(symbol);
    element = element.substr(0, std::min<std::size_t>(2, element.size()));
    if (element.size() == 2 && std::isalpha(static_cast<unsigned char>(element[1])) == 0) element.resize(1);
    double fp = 0.0, fpp = 0.0, b = 0.0;
    const bool real = c.number("_atom_type_scat_dispersion_real", fp);
    const bool imag = c.number("_atom_type_scat_dispersion_imag", fpp);
    if (real || imag) {
      GivenScattering g{c.where(), "_atom_type_scat_dispersion of " + trimmed(symbol), element};
      g.dispersion = true;
      // A term not given is not compared.
      g.fp = fp;
      g.fpp = fpp;
      g.fp_given = real;
      g.fpp_given = imag;
      s.given_scattering.push_back(g);
    }
    if (c.number("_atom_type_scat_length_neutron", b)) {
      GivenScattering g{c.where(), "_atom_type_scat_length_neutron of " + trimmed(symbol), element};
      g.length = true;
      g.b = b;
      s.given_scattering.push_back(g);
    }
    if (!cif::loop_()) break;
  }
}

// 10 and 11. The multipole model: populations, kappa values and radial
// functions of every atom, then its local axes.  An atom's model must be
// complete up to its level: a missing item stops the reader.
//
// The dictionary names each item in two forms: the DDL1 name
// (_atom_rho_multipole_coeff_P20) and the DDLm one, category and item
// (_atom_rho_multipole_coeff.P20), with a loop of its own for each category
// (populations, kappa values, Slater functions, local axes), each with its
// atom label.  Both are read, a category from whichever loop holds it.

// One item of a category: its spellings (DDL1 first) and whether its
// values are numbers.
struct RhoColumn {
  std::vector<std::string> names;
  bool numeric = true;
};

// The loop of one category as read: per packet the atom label and the
// values of the items present.
struct RhoTable {
  std::string label_item;            // as the file spells it; empty: no item of the category
  std::vector<std::string> spelled;  // per column, the name found; empty when absent
  struct Row {
    std::string label;  // the first 8 characters
    std::string where;  // the file and line of the label (a row may take several lines)
    std::vector<char> given;
    std::vector<double> value;
    std::vector<std::string> text;
  };
  std::vector<Row> rows;

  // The name of column k for a message: as the file spells it, else in
  // the form of the table's label.
  std::string name(const std::vector<RhoColumn>& cols, std::size_t k) const {
    if (!spelled[k].empty()) return spelled[k];
    const bool ddlm = label_item.find('.') != std::string::npos;
    return ddlm && cols[k].names.size() > 1 ? cols[k].names[1] : cols[k].names[0];
  }
};

RhoTable read_category(const Items& c, const NameSet& block, const std::vector<std::string>& labels,
                       const std::vector<RhoColumn>& cols) {
  RhoTable t;
  t.spelled.assign(cols.size(), std::string());
  // The loop of an item (0: none).
  auto loop_of = [&](const std::string& name) {
    cif::test_(name);
    c.check();
    return cif::list_();
  };
  int loop = -1;
  std::string first;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    for (const std::string& name : cols[k].names) {
      if (!block.count(lower_case(name))) continue;
      if (!t.spelled[k].empty())
        reader_fatal(" * * * FATAL: " + c.file() + ": " + t.spelled[k] + " and " + name +
                     " are one item of the dictionary in its two forms: which value is meant?");
      t.spelled[k] = name;
      const int l = loop_of(name);
      if (loop < 0) {
        loop = l;
        first = name;
      } else if (l != loop) {
        reader_fatal(" * * * FATAL: " + c.file() + ": " + first + " and " + name +
                     " stand in different loops: the items of one category share the loop of their atom label");
      }
    }
  }
  if (loop < 0) return t;
  for (const std::string& label : labels) {
    if (block.count(lower_case(label)) && loop_of(label) == loop) {
      t.label_item = label;
      break;
    }
  }
  // The probes moved the toolbox's place in the loops, and an item read a
  // second time in a packet moves it on: the rows are read afresh from the
  // first packet (the next item read restarts its loop).
  cif::test_("_");
  cif::set_loop_(false);
  if (t.label_item.empty()) {
    std::string names;
    for (const std::string& label : labels) names += (names.empty() ? "" : ", ") + label;
    reader_fatal(" * * * FATAL: " + c.file() + ": " + first + " has no atom label in its " +
                 (loop == 0 ? std::string("place (no loop)") : std::string("loop")) + " (" + names + ")");
  }
  do {
    RhoTable::Row r;
    std::string label;
    if (!c.text(t.label_item, label))
      reader_fatal(" * * * FATAL: " + c.where() + ": a row of the loop of " + t.label_item + " without label");
    r.label = label.substr(0, 8);
    r.where = c.where();
    r.given.assign(cols.size(), 0);
    r.value.assign(cols.size(), 0.0);
    r.text.assign(cols.size(), std::string());
    for (std::size_t k = 0; k < cols.size(); ++k) {
      if (t.spelled[k].empty()) continue;
      r.given[k] = cols[k].numeric ? c.number(t.spelled[k], r.value[k]) : c.text(t.spelled[k], r.text[k]);
    }
    t.rows.push_back(std::move(r));
  } while (cif::loop_());
  return t;
}

// A row of a label no atom has: the label, where it stands, the label item.
struct Stray {
  std::string label, where, item;
  bool operator==(const Stray&) const = default;
};

// For every atom (1..nat) the row of its label in a table (nullptr: none);
// rows of labels no atom has go to strays.
std::vector<const RhoTable::Row*> rows_of_atoms(const SetupModel& s, const RhoTable& t, const std::string& what,
                                                std::vector<Stray>& strays) {
  const int nat = s.npar.nat;
  std::unordered_map<std::string, std::vector<std::size_t>> atoms;
  for (int i = 1; i <= nat; ++i) atoms[s.atom.lab[std::size_t(i)]].push_back(std::size_t(i));
  std::vector<const RhoTable::Row*> of(std::size_t(nat) + 1, nullptr);
  for (const RhoTable::Row& r : t.rows) {
    const auto it = atoms.find(r.label);
    if (it == atoms.end()) {
      const Stray stray{trimmed(r.label), r.where, t.label_item};
      if (std::find(strays.begin(), strays.end(), stray) == strays.end()) strays.push_back(stray);
      continue;
    }
    for (const std::size_t k : it->second) {
      // A second row would replace the first one's model without a word.
      if (of[k] != nullptr)
        reader_fatal(" * * * FATAL: " + r.where + ": atom " + trimmed(r.label) + " has a second row in the loop of " +
                     t.label_item + " (the first at " + of[k]->where + "): which " + what + " is meant?");
      of[k] = &r;
    }
  }
  return of;
}

void multipoles(SetupModel& s, const Items& c, const NameSet& block, int& icifmod) {
  static constexpr std::array<const char*, 26> pnames = {
      "Pv",  "P00", "P11", "P1-1", "P10", "P20", "P21",  "P2-1", "P22",  "P2-2", "P30", "P31",  "P3-1",
      "P32", "P3-2", "P33", "P3-3", "P40", "P41", "P4-1", "P42",  "P4-2", "P43",  "P4-3", "P44", "P4-4"};
  AtomRecord& a = s.atom;
  const int nat = s.npar.nat;
  const int lunout = s.inout.lunout;
  const std::string rho = "_atom_rho_multipole";
  auto both = [](const std::string& ddl1, const std::string& ddlm) { return RhoColumn{{ddl1, ddlm}, true}; };

  // The dictionary's DDLm names write a negative m with an underscore
  // (.P1_1 for P1-1), with DDL1 aliases of that form (_P1_1) beside the
  // older _P1-1; .P1-1, which the reader took before, is read too.
  std::vector<RhoColumn> pcols;
  for (const std::string p : pnames) {
    const std::size_t minus = p.find('-');
    if (minus == std::string::npos) {
      pcols.push_back(both(rho + "_coeff_" + p, rho + "_coeff." + p));
    } else {
      const std::string u = p.substr(0, minus) + "_" + p.substr(minus + 1);
      pcols.push_back({{rho + "_coeff_" + p, rho + "_coeff." + u, rho + "_coeff_" + u, rho + "_coeff." + p}, true});
    }
  }
  // kappa (or the older kappa_prime), then kappa' of l = 0..4 (or the
  // older kappa_dprime).
  std::vector<RhoColumn> kcols = {both(rho + "_kappa", rho + "_kappa.base"), {{rho + "_kappa_prime"}, true}};
  for (int l = 0; l <= 4; ++l) {
    const std::string ls = std::to_string(l);
    kcols.push_back(both(rho + "_kappa_prime" + ls, rho + "_kappa.prime" + ls));
    kcols.push_back({{rho + "_kappa_dprime" + ls}, true});
  }
  std::vector<RhoColumn> rcols;
  for (int l = 0; l <= 4; ++l) {
    const std::string ls = std::to_string(l);
    rcols.push_back(both(rho + "_radial_slater_n" + ls, rho + "_radial_slater.n" + ls));
    rcols.push_back(both(rho + "_radial_slater_zeta" + ls, rho + "_radial_slater.zeta" + ls));
  }
  std::vector<RhoColumn> acols;
  for (const char* item : {"atom0", "ax1", "atom1", "atom2", "ax2"})
    acols.push_back({{std::string("_atom_local_axes_") + item, std::string("_atom_local_axes.") + item}, false});
  const std::vector<std::string> parent = {rho + "_atom_label", rho + "_label", rho + ".atom_label"};
  auto labels = [&](const std::string& own) {
    std::vector<std::string> l = parent;
    l.insert(l.begin() + 2, own);
    return l;
  };
  const std::vector<std::string> alabels = {"_atom_local_axes_atom_label", "_atom_local_axes_label",
                                            "_atom_local_axes.atom_label"};

  // Every item of the model the reader knows, and the descriptive ones
  // that change nothing in it; any other would be dropped without a word
  // (another kind of radial function, levels beyond 4, a misspelt name):
  // the reader stops naming them.
  std::set<std::string> known, descriptive;
  for (const auto* cols : {&pcols, &kcols, &rcols, &acols})
    for (const RhoColumn& col : *cols)
      for (const std::string& n : col.names) known.insert(lower_case(n));
  for (const std::string& n : labels(rho + "_coeff.atom_label")) known.insert(lower_case(n));
  for (const char* own : {"_kappa.atom_label", "_radial_slater.atom_label"}) known.insert(lower_case(rho + own));
  for (const std::string& n : alabels) known.insert(lower_case(n));
  for (const char* d : {"configuration", "core_source", "valence_source", "scat_core", "scat_valence"}) {
    descriptive.insert(lower_case(rho + "_" + d));
    descriptive.insert(lower_case(rho + "." + d));
  }
  // The s.u. columns of the DDLm names (.Pv_su, _kappa.base_su) are no part
  // of the model.
  for (const auto* cols : {&pcols, &kcols})
    for (const RhoColumn& col : *cols)
      for (const std::string& n : col.names) descriptive.insert(lower_case(n + "_su"));
  // The core population: the set-up takes the core of the databank's table
  // of the element (the orbitals it gives as core), and says so.
  const std::array<std::string, 2> core_names = {rho + "_coeff_Pc", rho + "_coeff.Pc"};
  for (const std::string& n : core_names) descriptive.insert(lower_case(n));
  // (Local axes without populations are no model, and their items are
  // judged only beside one.)
  std::vector<std::string> unknown_items, unknown_axes, model_items;
  for (const auto& [n, written] : block) {
    const bool rho_item = n.rfind(rho, 0) == 0;
    if (!(rho_item || n.rfind("_atom_local_axes", 0) == 0) || descriptive.count(n)) continue;
    if (!known.count(n)) (rho_item ? unknown_items : unknown_axes).push_back(written);
    if (rho_item && known.count(n)) model_items.push_back(written);
  }
  // The first four of a list of names, and the count of a longer one.
  auto listed = [](const std::vector<std::string>& names) {
    std::string t;
    for (std::size_t k = 0; k < std::min<std::size_t>(names.size(), 4); ++k) t += (k == 0 ? "" : ", ") + names[k];
    if (names.size() > 4) t += ", ... (" + std::to_string(names.size()) + " items)";
    return t;
  };
  auto refuse_unknown = [&](const std::vector<std::string>& items) {
    if (!items.empty())
      reader_fatal(" * * * FATAL: " + c.file() + ": items of the multipole model that the set-up does not take: " +
                   listed(items) + " (the model would be read without them)");
  };
  refuse_unknown(unknown_items);
  const std::string model = listed(model_items);

  icifmod = 1;
  const RhoTable pops = read_category(c, block, labels(rho + "_coeff.atom_label"), pcols);
  if (pops.label_item.empty()) {
    // Kappa values or Slater functions without populations make no model.
    if (!model.empty())
      reader_fatal(" * * * FATAL: " + c.file() + ": items of a multipole model without its populations (" + rho +
                   "_coeff_Pv, ...): " + model);
    write_line(lunout, " Multipole population coeffs not present");
    icifmod = 0;
    return;
  }
  refuse_unknown(unknown_axes);
  for (const std::string& n : core_names) {
    if (!block.count(lower_case(n))) continue;
    write(warning_channel,
          "(' * * * COMMENT: ',a,': ',a,' is not read: the core of an atom is that of the databank''s',"
          "' table'/7x,'of its element (its core orbitals)')",
          c.file(), block.at(lower_case(n)));
  }
  // A column the file does not have is named in the form of the file.
  const bool ddlm = pops.label_item.find('.') != std::string::npos;
  const RhoTable kappas = read_category(c, block, labels(rho + "_kappa.atom_label"), kcols);
  const RhoTable radial = read_category(c, block, labels(rho + "_radial_slater.atom_label"), rcols);

  std::vector<Stray> strays;
  const auto prow = rows_of_atoms(s, pops, "model", strays);
  const auto krow = rows_of_atoms(s, kappas, "kappa", strays);
  const auto rrow = rows_of_atoms(s, radial, "radial function", strays);
  std::string others;
  for (const Stray& x : strays) others += std::string(others.empty() ? ": " : ", ") + x.label + " at " + x.where;
  for (int i = 1; i <= nat; ++i) {
    const std::size_t k = std::size_t(i);
    if (prow[k] == nullptr) {
      reader_fatal(" * * * FATAL: " + c.file() + ": atom " + trimmed(a.lab[k]) + " has no row in the loop of " +
                   pops.label_item + " (the CIF gives the multipole model of other atoms" + others + ")");
    }
  }

  for (int i = 1; i <= nat; ++i) {
    const std::size_t k = std::size_t(i);
    const RhoTable::Row& pr = *prow[k];
    const std::string who = "atom " + trimmed(pr.label);
    std::array<double, 26> pop{};
    for (std::size_t m = 0; m < 26; ++m) pop[m] = pr.value[m];
    int lmax = 0;
    if (pr.given[4]) lmax = 1;
    if (pr.given[9]) lmax = 2;
    if (pr.given[16]) lmax = 3;
    if (pr.given[25]) lmax = 4;
    for (std::size_t m = 0; m <= std::size_t((lmax + 1) * (lmax + 1)); ++m) {
      if (!pr.given[m]) {
        reader_fatal(" * * * FATAL: " + pr.where + ": " + who + " has no value of " + pops.name(pcols, m) +
                     " (its multipoles go to level " + std::to_string(lmax) + ")");
      }
    }
    // Kappa, then kappa' of each level the atom uses; the others are 1.
    std::array<double, 6> kappa{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const RhoTable::Row* kr = krow[k];
    const std::string kwhere = kr != nullptr ? kr->where : pr.where;
    if (kr == nullptr && !kappas.label_item.empty())
      reader_fatal(" * * * FATAL: " + c.file() + ": " + who + " has no row in the loop of " + kappas.label_item);
    if (kr == nullptr || (!kr->given[0] && !kr->given[1])) {
      const std::string base = kappas.label_item.empty() ? kcols[0].names[ddlm ? 1 : 0] : kappas.name(kcols, 0);
      reader_fatal(" * * * FATAL: " + kwhere + ": " + who + " has no value of " + base);
    }
    kappa[0] = kr->given[0] ? kr->value[0] : kr->value[1];
    for (int l = 0; l <= 4; ++l) {
      const std::size_t prime = std::size_t(2 + 2 * l), dprime = prime + 1;
      if (kr->given[prime]) {
        kappa[std::size_t(l + 1)] = kr->value[prime];
      } else if (kr->given[dprime]) {
        kappa[std::size_t(l + 1)] = kr->value[dprime];
      } else if (l <= lmax) {
        reader_fatal(" * * * FATAL: " + kr->where + ": " + who + " has no value of " + kappas.name(kcols, prime));
      }
    }
    // The Slater functions: all ten values, or none.
    std::array<double, 5> n{-1.0, 0.0, 0.0, 0.0, 0.0}, zeta{};
    int given = 0;
    std::string missing;
    if (const RhoTable::Row* rr = rrow[k]; rr != nullptr) {
      for (std::size_t m = 0; m < 10; ++m) {
        if (rr->given[m]) {
          ++given;
          (m % 2 == 0 ? n : zeta)[m / 2] = rr->value[m];
        } else if (missing.empty()) {
          missing = radial.name(rcols, m);
        }
      }
      if (given > 0 && given < 10) {
        reader_fatal(" * * * FATAL: " + rr->where + ": " + who + " has no value of " + missing +
                     " (the Slater functions are given for some levels)");
      }
      if (given == 0) n[0] = -1.0;
    }
    // The model as the parameter file holds it: populations in F8.4,
    // kappa values above 0 in F10.6 (a kappa of 0 or less gives no radial
    // function), Slater powers of at least 0 and exponents above 0.
    for (std::size_t m = 0; m < 26; ++m) {
      if (pr.given[m] && !par_value_fits(par_field_population, pop[m]))
        reader_fatal(" * * * FATAL: " + pr.where + ": " + who + ": the population " + pops.name(pcols, m) + " " +
                     number_text(pop[m]) + " is beyond what the parameter file holds (F8.4)");
    }
    // (A kappa the field shows as 0, such as 1e-300, is none either: the
    // refinement refuses a kappa of 0.)
    for (const double kv : kappa) {
      if (!(kv > 0.0) || !par_value_fits(par_field_kappa, kv) ||
          !(rounded_as_written(kv, "(" + std::string(par_field_kappa) + ")") > 0.0))
        reader_fatal(" * * * FATAL: " + kwhere + ": " + who + ": the kappa " + number_text(kv) +
                     " is no value above 0 that the parameter file holds (F10.6)");
    }
    if (given == 10) {
      for (std::size_t l = 0; l < 5; ++l) {
        if (!(n[l] >= 0.0 && n[l] <= 20.0) || n[l] != std::round(n[l]) || !(zeta[l] > 0.0 && zeta[l] < 1e3))
          reader_fatal(" * * * FATAL: " + rrow[k]->where + ": " + who + ": the Slater function of level " +
                       std::to_string(l) + " (n " + number_text(n[l]) + ", zeta " + number_text(zeta[l]) +
                       ") needs a whole power from 0 to 20 and an exponent above 0 and below 1000");
      }
    }
    // The CIF gives the populations of the whole atom; the parameter file
    // holds them times the atom's site occupation factor.
    // The factor is that of the parameter file (four decimals), by which
    // the suite's CIF writers divide.
    const double factor = vq::parfile_site_factor(a.sof[k]);
    for (std::size_t m = 0; m < 26; ++m) s.param.pop[k][m] = vq::parfile_population(pop[m], factor);
    a.lmax[k] = lmax;
    s.cifin.rkappa[k] = kappa;
    if (given == 10) {
      s.cifin.cifn[k] = n;
      s.cifin.zetacif[k] = zeta;
    }
  }
  // Every atom has its model: a row of a label no atom has is left out, said.
  for (const Stray& x : strays) {
    write(warning_channel,
          "(' * * * WARNING: ',a,': ',a,' ',a,' names no atom of the loop of _atom_site_label;'/7x,"
          "'its multipole model is not used')",
          x.where, x.item, x.label);
  }

  // 11. Local axes: needed by an atom with multipoles (a model of valence
  // populations and kappa alone, as vq_fit.cif of a kappa refinement
  // gives it, needs none).
  const RhoTable axes = read_category(c, block, alabels, acols);
  if (axes.label_item.empty()) {
    for (int i = 1; i <= nat; ++i) {
      if (a.lmax[std::size_t(i)] >= 1)
        reader_fatal(" Local axis definitions missing!\n * * * FATAL: " + c.file() + ": atom " +
                     trimmed(a.lab[std::size_t(i)]) + " has multipoles up to level " +
                     std::to_string(a.lmax[std::size_t(i)]) +
                     " but the CIF gives no local axes (_atom_local_axes_atom_label)");
    }
    return;
  }
  const int ndum = s.npar.ndum;
  auto find = [&](const std::string& text, int last) {
    const std::string want = upper_case(trimmed(text));
    for (int i = 1; i <= last; ++i) {
      if (upper_case(trimmed(a.lab[std::size_t(i)])) == want) return i;
    }
    return 0;
  };
  // The dictionary's axis letters, signed: a reversed first axis points
  // from atom0 to the atom, a reversed second one from atom2 to atom1; the
  // third completes a right-handed set.
  static constexpr std::array<const char*, 9> axis_words = {"X", "Y", "Z", "-X", "-Y", "-Z", "+X", "+Y", "+Z"};
  auto axis_code = [&](const RhoTable::Row& r, std::size_t col, const char* key) {
    if (!r.given[col]) {
      reader_fatal(std::string(" Local axis ") + key + " missing!\n * * * FATAL: " + r.where + ": atom " +
                   trimmed(r.label) + " has no value of " + axes.name(acols, col));
    }
    const std::string& t = r.text[col];
    const std::string w = trimmed(upper_case(t.substr(0, 2)));
    for (std::size_t k = 0; k < axis_words.size(); ++k) {
      if (w == axis_words[k]) return int(k < 6 ? k : k - 6) + 1;
    }
    reader_fatal(std::string(" ") + key + " " + t.substr(0, 2) + " not valid\n * * * FATAL: " + r.where + ": atom " +
                 trimmed(r.label) + ": " + axes.name(acols, col) + " " + trimmed(t) +
                 " is none of X Y Z -X -Y -Z +X +Y +Z");
  };
  std::vector<std::string> seen(std::size_t(nat) + 1);  // the row of each atom's axes
  for (const RhoTable::Row& r : axes.rows) {
    const int i = find(r.label, nat);
    if (i == 0) {
      reader_fatal("_atom_local_axes_label " + trimmed(r.label) + " not matched\n * * * FATAL: " + r.where +
                   ": no atom of that label");
    }
    const std::size_t k = std::size_t(i);
    if (!seen[k].empty())
      reader_fatal(" * * * FATAL: " + r.where + ": atom " + trimmed(r.label) + " has a second row in the loop of " +
                   axes.label_item + " (the first at " + seen[k] + "): which axes are meant?");
    seen[k] = r.where;
    std::array<int, 3> atoms{};
    static constexpr std::array<std::size_t, 3> atom_cols = {0, 2, 3};
    for (std::size_t j = 0; j < 3; ++j) {
      const std::string key = "atom" + std::to_string(j);
      const std::size_t col = atom_cols[j];
      if (!r.given[col]) {
        reader_fatal(" Local axis " + key + " missing!\n * * * FATAL: " + r.where + ": atom " + trimmed(r.label) +
                     " has no value of " + axes.name(acols, col));
      }
      atoms[j] = find(r.text[col], nat + ndum);
      if (atoms[j] == 0) {
        reader_fatal(" " + key + " " + r.text[col].substr(0, 8) + " not matched\n * * * FATAL: " + r.where +
                     ": no atom or dummy atom " + trimmed(r.text[col]) + " for the local axes of " + trimmed(r.label));
      }
    }
    const int code1 = axis_code(r, 1, "ax1");
    const int code2 = axis_code(r, 4, "ax2");
    const int axis1 = (code1 - 1) % 3 + 1, axis2 = (code2 - 1) % 3 + 1;
    // Axes that define no frame: vqfit would leave the atom without one
    // and vqeval stop.
    std::string why;
    if (axis1 == axis2) why = "ax1 and ax2 name one axis";
    if (atoms[0] == i) why = "atom0 is the atom itself (the first axis has no direction)";
    if (atoms[1] == atoms[2]) why = "atom1 and atom2 are one atom (the second axis has no direction)";
    if (why.empty()) {
      // The same by the positions: atoms at one place, or the two
      // directions on one line (then the second axis has no direction
      // normal to the first).
      auto cart = [&](int j) { return vq::mul(s.metric.m, s.param.xyz[std::size_t(j)]); };
      const Vec3 o = cart(i), p0 = cart(atoms[0]), p1 = cart(atoms[1]), p2 = cart(atoms[2]);
      Vec3 v1{}, v2{}, n{};
      for (std::size_t u = 0; u < 3; ++u) {
        v1[u] = p0[u] - o[u];
        v2[u] = p2[u] - p1[u];
      }
      vq::crosuv(v1, v2, n);
      auto length = [](const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
      constexpr double same_place = 1e-4;  // A
      if (length(v1) < same_place)
        why = "atom0 " + trimmed(a.lab[std::size_t(atoms[0])]) + " stands where the atom does (the first axis has no "
              "direction)";
      else if (length(v2) < same_place)
        why = "atom1 and atom2 stand at one place (the second axis has no direction)";
      else if (length(n) <= 1e-6 * length(v1) * length(v2))
        why = "the directions to atom0 and from atom1 to atom2 lie on one line (the second axis has no direction "
              "normal to the first)";
    }
    if (!why.empty())
      reader_fatal(" * * * FATAL: " + r.where + ": the local axes of atom " + trimmed(r.label) + " define no frame: " +
                   why);
    a.nax[k] = atoms[0];
    a.nay1[k] = code2 > 3 ? atoms[2] : atoms[1];
    a.nay2[k] = code2 > 3 ? atoms[1] : atoms[2];
    a.icor1[k] = axis1;
    a.icor2[k] = axis2;
    a.ax1_reversed[k] = code1 > 3 ? 1 : 0;
  }
  for (int i = 1; i <= nat; ++i) {
    const std::size_t k = std::size_t(i);
    if (a.lmax[k] >= 1 && seen[k].empty()) {
      reader_fatal(" * * * FATAL: " + c.file() + ": atom " + trimmed(a.lab[k]) + " has multipoles up to level " +
                   std::to_string(a.lmax[k]) + " but no local axes (" + axes.label_item + ")");
    }
  }
}

// Dummy atoms as the atom table of vq.mas holds them: vqfit takes a row for
// a dummy atom by its label, which begins with DUM.  A CIF names them
// freely (cif_rho's atom sites of occupancy 0): unless every one begins so,
// each becomes DUM and its number, with a comment.  The axes name them by
// number, and keep them.
void name_dummies(SetupModel& s, const Items& c) {
  const int nat = s.npar.nat, ndum = s.npar.ndum;
  std::set<std::string> names;
  bool keep = true;
  for (int k = 1; k <= ndum; ++k) {
    const std::string l = upper_case(trimmed(s.atom.lab[std::size_t(nat + k)]));
    keep = keep && l.rfind("DUM", 0) == 0 && l != "DUM0" && names.insert(l).second;
  }
  if (keep) return;
  write(warning_channel, "(' * * * COMMENT: ',a,': the dummy atoms are renamed for vq.mas, where the label of a',"
                         "' dummy atom'/7x,'begins with DUM:')",
        c.file());
  std::string line = "      ";
  for (int k = 1; k <= ndum; ++k) {
    std::string& l = s.atom.lab[std::size_t(nat + k)];
    const std::string text = " " + trimmed(l) + " -> DUM" + std::to_string(k) + (k < ndum ? "," : "");
    if (line.size() + text.size() > 79) {
      write_line(warning_channel, line);
      line = "      ";
    }
    line += text;
    l = "DUM" + std::to_string(k);
  }
  write_line(warning_channel, line);
}

// Reflections from the reflection CIF; a reason for none goes to ERROR as
// well, where it stays when the run fails for want of reflections.
void reflection_cif(SetupModel& s, int& level, const CifRead& cr) {
  Reff& r = s.reff;
  const int lunout = s.inout.lunout;
  auto none = [&](const std::string& why) {
    write_line(error_channel, " * * * " + why);
    r.nref = 0;
  };
  write(lunout, "(5(a))", "  ----- Reading file ", cr.fcf);
  s.npar.nscale = 1;
  const int count = getfcfrefcount(cr.fcf);
  if (count == 0) {
    write(lunout, "(' * * * WARNING: The FCF reflection file has no',' reflections !!'/7x,'Reflection datafile VQ.HKL "
                  "cannot be created.')");
    none(cr.fcf + (std::filesystem::exists(cr.fcf) ? " holds no reflection rows"
                                                   : " does not exist and " + cr.file +
                                                         " has no embedded reflection list (_shelx_hkl_file)"));
    return;
  }
  r.allocatereff(count);
  cif::ciftbx_init();
  cif::init_(cif_in, cif_out, cif_scratch, lunout);
  if (!cif::ocif_(cr.fcf)) {
    write_line(lunout, "  ----- CIF cannot be opened !!");
    none(cr.fcf + " cannot be opened");
    return;
  }
  const Items c(cr.fcf);
  refuse_control_bytes(cr.fcf);
  std::vector<std::string> names;
  const std::string block = reflection_block(c, cr, names);
  if (block != cr.block) {
    if (block.empty()) {
      write(lunout, "(/' >>>>>>> data block ',a,' not found'/)", cr.block);
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + ("data_" + n);
      none(cr.fcf + " has no data block " + cr.block + (names.empty() ? std::string(" (it has none)")
                                                                         : " (its blocks: " + list + ")"));
      return;
    }
    if (!cif::data_(block)) {
      c.check();
      none(cr.fcf + ": the data block " + block + " cannot be read again");
      return;
    }
    write(warning_channel, "(' * * * COMMENT: ',a,' has no data block ',a,': its only data block, data_',a,', is read')",
          cr.fcf, cr.block, block);
  }
  c.check();
  refuse_repeated_items(cr.fcf);
  write(lunout, "(/8x,'Accessing items in data block : ',a/)", block);
  int maxscale = 1;
  do {
    if (r.nref == r.nrefs) {
      write(warning_channel, "(' * * * WARNING: Too many reflections; input truncated.'/7x,'VQSET is compiled for a "
                             "maximum of ',i0,' reflections.')",
            r.nrefs);
      break;
    }
    double h = 0, k = 0, l = 0;
    if (!c.number("_refln_index_h", h) || !c.number("_refln_index_k", k) || !c.number("_refln_index_l", l)) {
      write_line(lunout, " Reflection indices missing from data file !");
      none(c.where() + ": reflection indices missing (_refln_index_h, _k, _l)");
      break;
    }
    double f = 0, sf = 0;
    const bool fsq = c.number("_refln_F_squared_meas", f);
    const bool fsq_sigma = c.number("_refln_F_squared_sigma", sf);
    if (fsq && !fsq_sigma) {
      write(warning_channel, "(' * * * WARNING: The FCF reflection file has no sigmas !!'/7x,'Reflection datafile "
                             "VQ.HKL cannot be created.')");
      none(c.where() + ": _refln_F_squared_meas without _refln_F_squared_sigma");
      break;
    }
    if (fsq) {
      r.fsq = 1;
    } else {
      const bool fo = c.number("_refln_F_meas", f);
      const bool fo_sigma = c.number("_refln_F_sigma", sf);
      if (!fo) {
        write_line(lunout, " No data name for F or Fsq!");
        none(c.where() + ": no _refln_F_squared_meas with its sigma, and no _refln_F_meas");
        break;
      }
      if (!fo_sigma) {
        write_line(lunout, " No sigmas for F!");
        none(c.where() + ": _refln_F_meas without _refln_F_sigma");
        break;
      }
      r.fsq = 0;
    }
    if (const std::string why = reflection_fault(h, k, l, f, sf); !why.empty())
      reader_fatal(" * * * FATAL: " + c.where() + ": " + why);
    const std::size_t n = r.add(int(std::lround(h)), int(std::lround(k)), int(std::lround(l)), f, sf);
    r.krfi = 6;
    double v = 0.0;
    if (c.number("_refln_scale_group_code", v)) {
      // The range is checked before the rounding: a huge group must not wrap.
      if (!(v > -0.5 && v < max_scales + 0.5)) {
        reader_fatal(" * * * FATAL: " + c.where() + ": scale group " + number_text(v) + " outside 1 to " +
              std::to_string(max_scales) + "; VQSET is compiled for a maximum of " + std::to_string(max_scales));
      }
      int b = int(std::lround(v));
      if (b == 0) b = 1;
      r.isc[n] = b;
      maxscale = std::max(maxscale, b);
    }
    r.tbar[n] = cr.tbar;
    if (c.number("_refln_mean_path_length_tbar", v)) {
      r.tbar[n] = v / 10.0;
      r.krfi = 7;
    }
    if (c.number("_refln_wavelength", v)) {
      r.wavel[n] = v;
      r.krfi = 8;
    }
  } while (cif::loop_());
  s.npar.nscale = maxscale;
  // The blocks after the one read: none may have its name.
  while (cif::data_("")) c.check();
  refuse_repeated_blocks(cr.fcf);
  if (r.nref > 0) {
    level = 3;
    write(lunout, "('  ----- Reading file ',a,' was successful'/)", cr.fcf);
    for (int i = 1; i <= std::min(r.nref, 10); ++i) {
      if (r.wavel[std::size_t(i)] != 0.0) r.ltof = 1;
    }
  }
  cif::close_();
}

}  // namespace

int sitemult(const SetupModel& s, const Vec3& x, int n) {
  const Vec3 p = {rnormx(x[0]), rnormx(x[1]), rnormx(x[2])};
  int m = 0;
  for (int k = 1; k <= n; ++k) {
    const Vec3 q = apply(s.sym.ops[std::size_t(k)], p);
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) same = same && cell_gap(q[i], p[i]) <= 0.001;
    if (same) ++m;
  }
  return std::max(m, 1);
}

std::string adjustlabel(const std::string& label, const std::string& type, long& serial) {
  std::string element;
  for (const char ch : type) {
    if (!std::isalpha(static_cast<unsigned char>(ch)) || element.size() == 2) break;
    element += ch;
  }
  if (element.empty() || label.find('(') != std::string::npos) return label;
  const std::string l = trimmed(label);
  const std::size_t n = element.size();
  if (upper_case(l) == upper_case(element)) return element + "(1)";
  // The rest of a label that starts with the element; nothing of one that
  // is a part of it (C for Cl); else the whole label.
  std::string rest = l;
  if (upper_case(l.substr(0, n)) == upper_case(element)) {
    rest = l.substr(n);
  } else if (upper_case(element).rfind(upper_case(l), 0) == 0) {
    rest.clear();
  }
  if (rest.empty()) {
    if (serial < 99999999) ++serial;
    return element + "(" + std::to_string(serial) + ")";
  }
  return element + "(" + rest + ")";
}

int getsxcifreflncount(const std::vector<std::string>& lines, std::size_t& first, std::size_t& end) {
  first = end = 0;
  std::size_t p = 0;
  while (p < lines.size() && lower_case(lines[p]).find("_shelx_hkl_file") == std::string::npos) ++p;
  if (p >= lines.size()) return 0;
  first = p + 2;  // the line after the name opens the text field
  int count = 0;
  for (end = first; end < lines.size(); ++end) {
    const std::string& l = lines[end];
    if ((!l.empty() && l[0] == ';') || l.find("_shelx_hkl_checksum") != std::string::npos) break;
    if (lenstr(l) == 0) continue;
    int h = 0, k = 0, m = 0;
    double f = 0.0, sg = 0.0;
    try {
      ff::read("(3i4,2f8.0)", l, h, k, m, f, sg);
      ++count;
    } catch (const Error&) {
    }
  }
  return count;
}

namespace {

// The SHELXL instructions a CIF holds (_shelx_res_file): a twinned
// refinement is warned of as the SHELX files of the same model are.
void warn_twinned_refinement(const std::string& cifname) {
  const std::optional<std::vector<std::string>> text = read_text_lines(cifname);
  if (!text) return;
  const std::vector<std::string>& lines = *text;
  std::size_t p = 0;
  while (p < lines.size() && lower_case(lines[p]).find("_shelx_res_file") == std::string::npos) ++p;
  while (++p < lines.size() && (lines[p].empty() || lines[p][0] != ';')) {
  }
  if (p >= lines.size()) return;
  std::vector<std::string> res = {lines[p].substr(1)};  // the field opens on the ';' line
  while (++p < lines.size() && (lines[p].empty() || lines[p][0] != ';')) res.push_back(lines[p]);
  if (shelx_twinned(res)) warn_twinned(cifname + " (its _shelx_res_file)");
}

}  // namespace

bool rdshelxcif(SetupModel& s, const std::string& cifname) {
  const std::optional<std::vector<std::string>> text = read_text_lines(cifname);
  if (!text) return false;
  const std::vector<std::string>& lines = *text;
  std::size_t first = 0, end = 0;
  const int count = getsxcifreflncount(lines, first, end);
  if (count == 0) return false;

  // The data kind: the number after the first HKLF of the file, 4 without one.
  int kind = 4;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string up = upper_case(lines[i]);
    const std::size_t at = up.find("HKLF");
    if (at == std::string::npos) continue;
    try {
      ff::ListReader(up.substr(at + 4)).read(kind);
    } catch (const Error&) {
      return false;
    }
    if (kind != 3 && kind != 4) {
      reader_fatal(" * * * FATAL: " + cifname + " line " + std::to_string(i + 1) + ": HKLF " + std::to_string(kind) +
            " data (twinned or of other kinds) cannot be set up; HKLF 3 (F) and 4 (F squared) can");
    }
    break;
  }

  Reff& r = s.reff;
  r.allocatereff(count);
  int maxbatch = 1;
  for (std::size_t i = first; i < end; ++i) {
    const std::string& l = lines[i];
    if (lenstr(l) == 0) continue;
    const std::string at = cifname + " line " + std::to_string(i + 1);
    int h = 0, k = 0, m = 0, b = 0;
    double f = 0.0, sg = 0.0;
    try {
      if (l.size() == 28) {
        ff::read("(3i4,2f8.0)", l, h, k, m, f, sg);
      } else {
        ff::read("(3i4,2f8.0,i4)", l, h, k, m, f, sg, b);
      }
    } catch (const Error& e) {
      reader_fatal(" * * * FATAL: " + at + ": the reflection record cannot be read (" + e.what() + "): " + trimmed(l));
    }
    if (!std::isfinite(f) || !std::isfinite(sg)) reader_fatal(" * * * FATAL: a value without a finite value in " + at);
    if (h == 0 && k == 0 && m == 0) continue;
    if (b == 0) b = 1;
    if (b < 1 || b > max_scales) {
      reader_fatal(" * * * FATAL: batch number " + std::to_string(b) + " in " + at + " outside 1 to " +
            std::to_string(max_scales));
    }
    if (r.nref == r.nrefs) {
      write(warning_channel, "(' * * * WARNING: Too many reflections; input truncated.'/7x,'VQSET is compiled for a "
                             "maximum of ',i0,' reflections.'/7x,'VQ requires a reflection file with unique data "
                             "only,',' with systematic absences removed.'/7x,'Probably your data set is unmerged. "
                             "Please merge ','your data before running VQSET again.')",
            r.nrefs);
      break;
    }
    if (const std::string why = reflection_fault(h, k, m, f, sg); !why.empty())
      reader_fatal(" * * * FATAL: " + at + ": " + why + ": " + trimmed(l));
    const std::size_t n = r.add(h, k, m, f, sg);
    r.isc[n] = b;
    r.indx[n] = 0;
    r.tbar[n] = 0.0;
    r.dc[n] = {};
    maxbatch = std::max(maxbatch, b);
  }
  s.npar.nscale = std::max(s.npar.nscale, maxbatch);
  r.fsq = kind == 4 ? 1 : 0;
  write(s.inout.lunout, "('  ----- Reflection data read from ',a,' - from embedded SHELX reflection file'/)", cifname);
  return true;
}

int getfcfrefcount(const std::string& name) {
  const std::optional<std::vector<std::string>> lines = read_text_lines(name);
  if (!lines) return 0;
  int count = 0;
  for (const std::string& l : *lines) {
    if (lenstr(l) == 0) continue;
    int h = 0, k = 0, m = 0;
    double a = 0.0, b = 0.0;
    try {
      ff::ListReader(l).read(h, k, m, a, b);
      ++count;
    } catch (const Error&) {
    }
  }
  return count;
}

void rdcif(SetupModel& s, int& level, int& icifmod, const std::string& wanted, int& ierr) {
  ierr = 0;
  const int lunout = s.inout.lunout;
  CifRead cr;
  const bool vq = std::filesystem::exists("vq.cif");
  cr.file = vq ? "vq.cif" : "shelx.cif";
  cr.fcf = vq ? "vq.fcf" : "shelx.fcf";
  try {
    s.sym.tlat = {};
    cif::ciftbx_init();
    cif::init_(cif_in, cif_out, cif_scratch, lunout);
    write(lunout, "(5(a))", "  ----- Reading file ", cr.file);
    if (!cif::ocif_(cr.file)) {
      reader_fatal("  ----- CIF cannot be opened !!\n * * * FATAL: neither vq.cif nor shelx.cif can be opened as the structure CIF");
    }
    const Items c(cr.file);
    refuse_control_bytes(cr.file);
    NameSet items;
    cr.block = choose_block(c, upper_case(trimmed(wanted)), lunout, items);
    radiation(s, c);
    cell(s, c, cr);
    const ListLattice lat = symmetry(s, c);
    cr.tbar = path_length(s, c);
    getspacegroup(s, s.npar.nopsx, s.npar.nops, lunout, 1);
    compare_group(s, c);
    for (const std::string& card : cif_symcards(s, s.npar.nopsx, lat.centric == 'C')) symmetry_card(s, card);
    level = std::max(level, 1);

    s.atom_file = c.file();
    c.text("_chemical_formula_sum", s.formula);
    const std::vector<std::string> adjusted = atom_sites(s, c);
    aniso(s, c);
    given_scattering(s, c);
    if (s.npar.nat > 0) level = std::max(level, 2);
    multipoles(s, c, items, icifmod);
    name_dummies(s, c);
    warn_twinned_refinement(cr.file);

    write(lunout, "('  ----- Reading file ',a,' was successful'/)", cr.file);
    cif::close_();
    for (int i = 1; i <= s.npar.nat; ++i) {
      std::string l = adjusted[std::size_t(i)];
      // An element symbol alone becomes the first atom of its element.
      const std::string t = trimmed(l);
      if (!t.empty() && t.size() <= 2 && std::all_of(t.begin(), t.end(), [](char ch) {
            return std::isalpha(static_cast<unsigned char>(ch)) != 0;
          }))
        l = t + "(1)";
      // In the engine's form already, so that labels that become equal in it
      // (Mg and Mg1) are told apart by the atom definitions.
      if (l.size() >= 2) l[1] = char(std::tolower(static_cast<unsigned char>(l[1])));
      int n = 0;
      const std::string form = l;
      convnam(l, n);
      // A form of the label that is cut to 8 characters could be that of
      // another atom.
      if (form.size() > 8 || (l.find('(') != std::string::npos && l.back() != ')'))
        reader_fatal(" * * * FATAL: " + c.file() + ": the atom label " + trimmed(s.atom.lab[std::size_t(i)]) +
                     " does not fit the 8 characters of a label in the form element(rest)" +
                     (form.size() > 8 ? " (" + form + ")" : std::string()) + ": rename the atom");
      s.atom.lab[std::size_t(i)] = l;
    }

    // The reflections: the reflection CIF, or when there is none the list
    // embedded in the structure CIF.
    if (!std::filesystem::exists(cr.fcf) && rdshelxcif(s, cr.file)) return;
    reflection_cif(s, level, cr);
  } catch (const ReaderFailure&) {
    ierr = 1;
  }
}

}  // namespace vq::setup
