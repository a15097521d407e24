// The master and parameter files as vqnefa reads them.
#include "setup/nefa/readvq.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/geometry.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/databank.hpp"
#include "setup/nefa/elements.hpp"
#include "setup/nefa/symmetry.hpp"

namespace vq::nefa {

namespace {

constexpr std::size_t line_length = 255;
constexpr const char* master_error = "Error reading VQ master file";
constexpr const char* param_error = "Error reading VQ parameter file";

std::string where(int unit) {
  return units().name(unit) + ", line " + std::to_string(units().record_number(unit));
}

// The next record of unit, cut at 255 characters, or nothing at its end.
std::optional<std::string> record(int unit) {
  std::optional<std::string> r = units().read_line(unit);
  if (r && r->size() > line_length) {
    // What the cut would lose may be numbers the record needs.
    if (lenstr(*r) > int(line_length))
      fail("ReadVQ", units().name(unit) + ", line " + std::to_string(units().record_number(unit)) +
                         ": the line is longer than " + std::to_string(line_length) + " characters");
    r->resize(line_length);
  }
  return r;
}

// One free-format READ from the file open on unit: it starts on the next
// record and takes further records while values are missing.
ff::ListStatus read_list(int unit, const ff::TargetList& t, std::string_view what, bool end_is_error = true) {
  ff::ListReader in([unit] { return record(unit); }, units().name(unit), std::size_t(units().record_number(unit)));
  ff::ListStatus st;
  try {
    st = in.read_some_targets(t);
  } catch (const Error& e) {
    fail("ReadVQ", std::string(param_error) + " (" + std::string(what) + "): " + e.what());
  }
  if (st.end && end_is_error) {
    fail("ReadVQ", std::string(param_error) + " (" + std::string(what) + "): the file ends after line " +
                       std::to_string(units().record_number(unit)) + " of " + units().name(unit));
  }
  for (const ff::Target& x : t.targets()) {
    const double* d = std::get_if<double*>(&x) ? *std::get_if<double*>(&x) : nullptr;
    if (d != nullptr && !std::isfinite(*d))
      fail("ReadVQ", std::string(param_error) + " (" + std::string(what) + "): a value without a finite value at " +
                         units().name(unit) + ", line " + std::to_string(units().record_number(unit)));
  }
  return st;
}

// A plain record read whose end of file is fatal.
std::string plain_record(int unit, std::string_view what) {
  std::optional<std::string> r = record(unit);
  if (!r) {
    fail("ReadVQ", std::string(param_error) + " (" + std::string(what) + "): the file ends after line " +
                       std::to_string(units().record_number(unit)) + " of " + units().name(unit));
  }
  return *r;
}

// A word is a number when it reads under an F edit descriptor of its own
// width and its mantissa holds a digit: Fortran F input takes a missing
// mantissa as 0, which would make compound ids such as D20 or E5 (and a lone
// sign or point) numbers and shift the numbers after them.
bool is_number(std::string_view token, double& x) {
  std::size_t i = token.starts_with('+') || token.starts_with('-') ? 1 : 0;
  if (i < token.size() && token[i] == '.') ++i;
  if (i >= token.size() || token[i] < '0' || token[i] > '9') return false;
  const std::string fmt = "(F" + std::to_string(token.size()) + ".0)";
  try {
    ff::read(fmt, token, x);
  } catch (const Error&) {
    return false;
  }
  return std::isfinite(x);
}

// Blank-separated tokens of a line: [first, last) offsets.
std::vector<std::pair<std::size_t, std::size_t>> tokens(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> t;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const std::size_t first = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    t.emplace_back(first, i);
  }
  return t;
}

void open_input(int unit, const std::string& name, const char* what) {
  OpenOptions o;
  o.status = Status::old;
  if (const int rc = units().open(unit, name, o); rc != 0) {
    const std::string text =
        std::string(" >>>> ERROR: cannot open VQ ") + what + " file : " + trimmed(name) + " (" + std::strerror(rc) + ")";
    throw InputMissing(text);
  }
}

}  // namespace

std::string LineWords::get(int k) const { return k >= 1 && k <= nword() ? word[std::size_t(k - 1)] : std::string(); }
bool LineWords::starred(int k) const { return k >= 1 && k <= nword() && star[std::size_t(k - 1)] == 1; }

LineWords readline(std::string_view line) {
  LineWords w;
  w.numbers = std::string(line);
  for (const auto& [first, last] : tokens(line)) {
    ++w.ntokens;
    const std::string_view tok = line.substr(first, last - first);
    double x = 0.0;
    if (is_number(tok, x)) continue;
    std::string_view rest = tok;
    int star = 0;
    if (rest.front() == '*') {
      star = 1;
      rest.remove_prefix(1);
    }
    w.word.push_back(upper_case(rest.substr(0, std::min<std::size_t>(rest.size(), 8))));
    w.star.push_back(star);
    std::fill(w.numbers.begin() + std::ptrdiff_t(first), w.numbers.begin() + std::ptrdiff_t(last), ' ');
  }
  return w;
}

void readchar(std::string_view line, int n, int& first, int& last) {
  const auto t = tokens(line);
  if (n < 1 || n > int(t.size())) {
    fail("ReadChar", "Unexpected STOP in ReadChar... (word " + std::to_string(n) + " missing in the line '" +
                         trimmed(line) + "')");
  }
  first = int(t[std::size_t(n - 1)].first) + 1;
  last = int(t[std::size_t(n - 1)].second);
}

std::string readvqline(int unit) {
  for (;;) {
    std::optional<std::string> r = record(unit);
    if (!r) {
      fail("ReadVQ", std::string(param_error) + ": the file ends after line " +
                         std::to_string(units().record_number(unit)) + " of " + units().name(unit));
    }
    if (!r->empty() && (*r)[0] == '!') continue;
    for (char& c : *r) {
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return *r;
  }
}

void tranmat(Nefa& nf) {
  constexpr double rad = 0.017453293005625408;  // pi/180 in single precision
  const double a = nf.ucell[0], b = nf.ucell[1], c = nf.ucell[2];
  const double ca = std::cos(nf.ucell[3] * rad), cb = std::cos(nf.ucell[4] * rad);
  const double cg = std::cos(nf.ucell[5] * rad), sg = std::sin(nf.ucell[5] * rad);
  const double c2 = c * (ca - cb * cg) / sg;
  const double c3 = std::sqrt(c * c - (c * cb) * (c * cb) - c2 * c2);
  nf.transf = Mat3{{{a, b * cg, c * cb}, {0.0, b * sg, c2}, {0.0, 0.0, c3}}};
  double det = 0.0;
  smi3(nf.transf, nf.transf_inv, det);
  if (det == 0.0 || !std::isfinite(det)) {
    fail("Inverse", "Determinant = 0 (the cell matrix of the CELL card of " + trimmed(nf.opt.vqold) + ", " +
                        ff::format("(3f10.4,3f9.3)", nf.ucell[0], nf.ucell[1], nf.ucell[2], nf.ucell[3], nf.ucell[4],
                                   nf.ucell[5]) +
                        " cannot be inverted)");
  }
  write_line(lu_log, "");
  write_line(lu_log, " Transformation matrix CRYSTAL --> GLOBAL CARTESIAN :");
  for (const Vec3& row : nf.transf) write(lu_log, "(3f15.8)", row);
  write_line(lu_log, "");
  write_line(lu_log, " Transformation matrix GLOBAL CARTESIAN --> CRYSTAL :");
  for (const Vec3& row : nf.transf_inv) write(lu_log, "(3f15.8)", row);
  write_line(lu_log, "  ");
  write_line(lu_console, "  ");
}

namespace {

// The rows of the SCAT table and the labels of the ATOM table of the master
// file, line by line.
struct MasterTables {
  enum class In { none, scat, atoms } in = In::none;
  int opened = 0;  // the line of the table's head
  void take(Nefa& nf, const std::string& raw, int lineno);
  // At the end of the file: a table must have ended.
  void finish(const Nefa& nf) const;
};

void MasterTables::finish(const Nefa& nf) const {
  if (in == In::none) return;
  const char* table = in == In::scat ? "SCAT" : "ATOM";
  fail("ReadVQ", std::string(master_error) + ": the " + table + " table of " + trimmed(nf.opt.vqold) + " (from line " +
                     std::to_string(opened) + ") has no END " + table + " line");
}

void MasterTables::take(Nefa& nf, const std::string& raw, int lineno) {
  const std::string line = raw.substr(0, raw.find('!'));
  const auto t = tokens(line);
  if (t.empty()) return;
  auto word = [&](std::size_t k) {
    return k < t.size() ? upper_case(line.substr(t[k].first, t[k].second - t[k].first)) : std::string();
  };
  if (in == In::none) {
    if (word(0) == "SCAT") {
      in = In::scat;
      opened = lineno;
      nf.scat.clear();
    } else if (upper_case(line.substr(t[0].first)).rfind("ATOM     ATOM0", 0) == 0) {
      in = In::atoms;
      opened = lineno;
      nf.master_atoms.clear();
    }
    return;
  }
  if (word(0) == "END" && word(1) == (in == In::scat ? "SCAT" : "ATOM")) {
    in = In::none;
    return;
  }
  // The end of another table or section, or the head of one, while a table
  // is open: its END line is missing.
  if (word(0) == "END" || word(0) == "KEY" || word(0) == "MODULE" || (in == In::scat && word(0) == "ATOM")) {
    const char* table = in == In::scat ? "SCAT" : "ATOM";
    fail("ReadVQ", std::string(master_error) + ": the " + table + " table of " + trimmed(nf.opt.vqold) +
                       " (from line " + std::to_string(opened) + ") has no END " + table + " line before line " +
                       std::to_string(lineno) + ": '" + trimmed(line) + "'");
  }
  if (in == In::atoms) {
    if (word(0).rfind("DUM", 0) != 0) nf.master_atoms.push_back({trimmed(line.substr(0, 8)), lineno});
    return;
  }
  // A table row names its table; the lines that follow a row (its level
  // lines, radial functions and tables of numbers) do not.
  double x = 0.0;
  const std::string first = word(0);
  if (is_number(line.substr(t[0].first, t[0].second - t[0].first), x) || first == "CHFW" || first == "RDSD" ||
      first == "CSZD" || first == "RDTB") {
    return;
  }
  std::vector<double> numbers;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const std::string token = line.substr(t[k].first, t[k].second - t[k].first);
    // A value that filled its field against the one before it would shift
    // the populations after it.
    if (runs_together(upper_case(token))) {
      fail("ReadVQ", std::string(master_error) + ": the SCAT row of " + first + " at " + trimmed(nf.opt.vqold) +
                         ", line " + std::to_string(lineno) + " holds " + token +
                         ", numbers without a blank between them: put one between them");
    }
    if (is_number(token, x)) numbers.push_back(x);
  }
  // The orbital populations: 18 numbers (10 in the short form) before f',
  // f'' and the scattering length.
  const std::size_t n = std::min(numbers.size(), numbers.size() >= 14 ? std::size_t(18) : std::size_t(10));
  ScatTable table;
  table.name = line.substr(t[0].first, t[0].second - t[0].first);
  table.line = lineno;
  int valence = 0;
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    // No shell holds more than 14 electrons.
    if (!(std::abs(numbers[k]) <= 14.5)) {
      fail("ReadVQ", std::string(master_error) + ": the orbital population " + number_text(numbers[k]) +
                         " of the SCAT row of " + table.name + " at " + trimmed(nf.opt.vqold) + ", line " +
                         std::to_string(lineno) + " lies outside -14 to 14");
    }
    const int p = int(std::lround(numbers[k]));
    any = any || p != 0;
    if (p < 0) valence -= p;
  }
  if (any) {
    table.valence = valence;
  } else if (numbers.empty()) {
    table.valence = setup::bank_valence(nf.master_bank_word, table.name);
  }
  nf.scat.push_back(table);
}

// A LATT card: its second word A (either case) makes the structure
// acentric, its third word's first letter is the lattice.  A centricity
// other than A or C, or a letter of no lattice, stops: taken as
// centrosymmetric or primitive, the structure would be another one.
void latt_card(Nefa& nf, const std::string& line, int u) {
  int f2 = 0, l2 = 0, f3 = 0, l3 = 0;
  readchar(line, 2, f2, l2);
  readchar(line, 3, f3, l3);
  const std::string centricity = upper_case(line.substr(std::size_t(f2 - 1), std::size_t(l2 - f2 + 1)));
  const char letter = char(std::toupper(static_cast<unsigned char>(line[std::size_t(f3 - 1)])));
  if (const std::string fault = latt_card_fault(centricity, std::string(1, letter)); !fault.empty()) {
    const std::string text = unread_card_text(where(u), line, fault);
    fail("ReadVQ", std::string(master_error) + ": " + text.substr(text.find_first_not_of(" *")));
  }
  if (centricity == "A") nf.centric = 0;
  nf.lattice = letter;
}

void read_master(Nefa& nf) {
  const int u = lu_master;
  nf.centric = 1;
  nf.lattice = 'P';
  write_line(lu_log, "");
  write_line(lu_log, " Reading data from VQ master file: " + padded(nf.opt.vqold, 60));
  // The BANK card names the databank that a SCAT row without populations
  // takes them from: read it first.
  while (std::optional<std::string> rec = record(u)) {
    const auto t = tokens(*rec);
    if (rec->rfind("BANK ", 0) == 0 && t.size() >= 2) nf.master_bank_word = rec->substr(t[1].first, t[1].second - t[1].first);
  }
  units().rewind(u);
  MasterTables tables;
  while (std::optional<std::string> rec = record(u)) {
    const std::string& line = *rec;
    tables.take(nf, line, int(units().record_number(u)));
    if (line.rfind("LATT ", 0) == 0) latt_card(nf, line, u);
    if (line.rfind("CELL ", 0) == 0) {
      std::array<double, 6> cell{};
      try {
        ff::read_list(line.substr(4, 96), cell);
      } catch (const Error& e) {
        fail("ReadVQ", std::string(master_error) + ": the CELL card at " + where(u) + " (" + e.what() + ")");
      }
      // A cell of no crystal would be listed (as Infinity or asterisks)
      // before the inversion of its matrix finds it.
      bool sound = cell[0] < 1000.0 && cell[1] < 1000.0 && cell[2] < 1000.0;
      try {
        Cell::from_constants(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
      } catch (const Error&) {
        sound = false;
      }
      if (!sound) {
        std::string values;
        for (const double x : cell) values += " " + number_text(x);
        fail("ReadVQ", std::string(master_error) + ": the CELL card at " + where(u) + " gives no cell:" + values +
                           " (edges above 0 and below 1000 A, angles of a parallelepiped between 0 and 180 degrees)");
      }
      nf.ucell = cell;
    }
    if (line.find("SELECT  *model -4") != std::string::npos) nf.neutrons = 1;
    if (line.rfind("BANK ", 0) == 0) {
      const LineWords w = readline(line);
      nf.master_bank = w.get(2).substr(0, std::min<std::size_t>(w.get(2).size(), 3));
    }
  }
  tables.finish(nf);
  write(lu_log, "(/a,3f10.3,3f8.2)", " Cell parameters: ", nf.ucell);
  write_line(lu_log, "");
  write_line(lu_log, std::string(" Lattice type : ") + nf.lattice);
  write_line(lu_log, std::string(" Lattice is ") + (nf.centric == 1 ? "CentroSymmetric" : "Acentric"));
  write_line(lu_log, "");
  write_line(lu_log, " Symmetry operations : ");

  getsym(nf, u, lu_log);
  if (nf.centric == 1) addcentsymm(nf, lu_log);
  if (nf.lattice != 'P') nonp(nf, nf.lattice, lu_log);
  checkpolar(nf);
  const bool polar = nf.polax[0] == 0 || nf.polax[1] == 0 || nf.polax[2] == 0;
  write_line(lu_log, "");
  write_line(lu_log, std::string(" Space group is ") + (polar ? "polar" : "not polar"));
  write_line(lu_log, "");
  write_line(lu_log, " Final set of symmetry operations in matrix form:");
  prsymopp(nf, lu_log);
  tranmat(nf);
  units().close(u);
}

// Count n of the USAGE record (1-based); a negative count means none.
int usage(const Nefa& nf, int n) { return std::max(0, nf.vqpars[std::size_t(n - 1)]); }

// The numbers of a parsed line read into t; false when they do not read.
bool numbers(const LineWords& w, const ff::TargetList& t) {
  try {
    ff::ListReader in(w.numbers);
    const ff::ListStatus st = in.read_some_targets(t);
    return !st.end;
  } catch (const Error&) {
    return false;
  }
}

// The values of an atom record that the program and the refinement can take:
// a label of at most 8 characters, a thermal-parameter type of 1 to 4, a
// scattering table, an occupancy above 0 and not above 1, and fractional
// coordinates that the parameter file's columns hold.
void check_atom_record(const Atom& a, const std::vector<std::pair<std::size_t, std::size_t>>& t,
                       const std::string& line, int u) {
  const std::string at = " of atom " + trimmed(a.label) + " at " + where(u);
  const std::size_t length = t.empty() ? 0 : t[0].second - t[0].first;
  const std::string label = t.empty() ? std::string() : line.substr(t[0].first, length);
  if (length > 8) {
    fail("ReadVQ", std::string(param_error) + ": the label " + label + " at " + where(u) +
                       " is longer than 8 characters (the labels of the parameter file are 8 wide)");
  }
  if (a.tp < 1 || a.tp > 4) {
    fail("ReadVQ", std::string(param_error) + ": the thermal-parameter type " + std::to_string(a.tp) + at +
                       " is none of 1 to 4");
  }
  if (a.sft < 1) {
    fail("ReadVQ", std::string(param_error) + ": the scattering table " + std::to_string(a.sft) + at +
                       " is below 1");
  }
  if (!(a.occ > 0.0 && a.occ <= 1.0001)) {
    fail("ReadVQ", std::string(param_error) + ": the occupancy " + number_text(a.occ) + at +
                       " lies outside 0 (not included) to 1");
  }
  for (const double x : a.frac) {
    if (!(std::abs(x) < 1000.0)) {
      fail("ReadVQ", std::string(param_error) + ": the fractional coordinate " + number_text(x) + at +
                         " lies outside -1000 to 1000");
    }
  }
}

void read_atom(Nefa& nf, int i, int lmax_file) {
  const int u = lu_param;
  Atom a;
  for (;;) {
    const std::string line = readvqline(u);
    const LineWords w = readline(line);
    std::array<int, 11> ints{};
    ff::TargetList t;
    t.add(ints);
    t.add(a.frac);
    t.add(a.occ);
    if (numbers(w, t) && w.nword() >= 1) {
      a.label = w.get(1);
      a.tp = ints[5];
      a.sft = ints[6];
      check_atom_record(a, tokens(line), line, u);
      break;
    }
    // A blank line between atom records is passed over; any other line that
    // is not an atom record would shift every atom after it.
    if (lenstr(line) != 0) {
      fail("ReadVQ", std::string(param_error) + ": atom " + std::to_string(i) + " expected at " + where(u) +
                         " but the line is not an atom record: '" + trimmed(line) + "'");
    }
  }
  read_list(u, ff::TargetList(a.u), "displacement parameters of " + a.label);
  if (a.tp >= 3) {
    std::span<double> c(a.anh.data(), 10);
    read_list(u, ff::TargetList(c), "third-order terms of " + a.label);
  }
  if (a.tp >= 4) {
    std::span<double> d(a.anh.data() + 10, 15);
    read_list(u, ff::TargetList(d), "fourth-order terms of " + a.label);
  }
  // Values the parameter file cannot hold, as every reader of the suite
  // judges them (par_value_fault).
  for (std::size_t k = 0; k < a.u.size(); ++k)
    if (const std::string f = par_value_fault("displacement parameter " + std::to_string(k + 1), a.u[k], par_field_u);
        !f.empty())
      fail("ReadVQ", std::string(param_error) + ": atom " + a.label + ": " + f + " (" + where(u) + ")");
  for (std::size_t k = 0; k < (a.tp >= 4 ? 25u : a.tp >= 3 ? 10u : 0u); ++k)
    if (const std::string f = par_value_fault("Gram-Charlier coefficient " + std::to_string(k + 1), a.anh[k],
                                              par_read_field_gram_charlier);
        !f.empty())
      fail("ReadVQ", std::string(param_error) + ": atom " + a.label + ": " + f + " (" + where(u) + ")");
  a.z = iatnum(a.label);
  a.lmax = a.z == 1 ? 2 : 4;
  write(lu_log, "(i6,1x,a,2x,i3,3x,i8,5x,i8)", i, padded(a.label, 8), a.z, a.tp, a.sft);

  // The populations are written anew; a value that does not read is passed over.
  std::vector<double> pops(lmax_file < 0 ? 1 : std::size_t(lmax_file * lmax_file + 2 * lmax_file + 2));
  try {
    ff::ListReader in([u] { return record(u); }, units().name(u), std::size_t(units().record_number(u)));
    in.read_some_targets(ff::TargetList(pops));
  } catch (const Error&) {
  }
  a.cart = rabs(nf, 0, a.frac);
  nf.atoms.push_back(std::move(a));
}

void read_param(Nefa& nf, const std::string& name) {
  const int u = lu_param;
  write_line(lu_log, "");
  write_line(lu_log, " Reading data from VQ parameter file: " + padded(name, 60));

  std::string line = readvqline(u);
  LineWords w = readline(line);
  int version = 1;
  if (w.get(1) == "VQPARFIL") {
    if (!numbers(w, ff::TargetList(version)) || version != 2) {
      fail("ReadVQ", std::string(param_error) + ": the version at " + where(u) + " is not 2: '" + trimmed(line) + "'");
    }
    line = readvqline(u);
    w = readline(line);
  }
  write_line(lu_log, "");
  write(lu_log, "(a,i4)", " VQ parameter file version = ", version);

  nf.amodel = padded(w.get(1), 20);
  std::array<int, 4> model{};
  if (!numbers(w, ff::TargetList(model))) {
    fail("ReadVQ", std::string(param_error) + ": the MODEL record at " + where(u) + " needs four integers: '" +
                       trimmed(line) + "'");
  }
  write_line(lu_log, "");
  write(lu_log, "(a,i0)", " Maximum level of multipole expansion = ", model[0]);
  write_line(lu_log, " Model name = " + nf.amodel);

  if (version == 2) {
    line = readvqline(u);
    std::array<int, 8> limits{};
    if (!numbers(readline(line), ff::TargetList(limits))) {
      fail("ReadVQ", std::string(param_error) + ": the LIMITS record at " + where(u) + " needs eight integers: '" +
                         trimmed(line) + "'");
    }
    line = readvqline(u);
    std::array<int, 14> use{};
    if (!numbers(readline(line), ff::TargetList(use))) {
      fail("ReadVQ", std::string(param_error) + ": the USAGE record at " + where(u) + " needs 14 integers: '" +
                         trimmed(line) + "'");
    }
    std::copy(use.begin(), use.end(), nf.vqpars.begin());
    std::copy(limits.begin(), limits.end(), nf.vqpars.begin() + 14);
  } else {
    // Version 1: the eight limits and the 14 usage values on one line.
    line = readvqline(u);
    std::array<int, 8> limits{};
    std::array<int, 14> use{};
    if (!numbers(readline(line), ff::TargetList(limits, use))) {
      fail("ReadVQ", std::string(param_error) + ": the size record at " + where(u) + " needs 22 integers: '" +
                         trimmed(line) + "'");
    }
    std::copy(use.begin(), use.end(), nf.vqpars.begin());
    std::copy(limits.begin(), limits.end(), nf.vqpars.begin() + 14);
  }

  const int natom = usage(nf, 1);
  const int nkap = usage(nf, 4);
  const int nscale = usage(nf, 6);
  const int lmax_file = nf.vqpars[2];
  const int ndum = usage(nf, 14);
  if (nscale > max_scale) {
    fail("ReadVQ", "Too many scale factors (" + std::to_string(nscale) + " in the USAGE record of " + name +
                       "; the program holds " + std::to_string(max_scale) + ")");
  }
  write(lu_log, "(a,i0)", " Number of atoms in VQ parameter file = ", natom);
  write(lu_log, "(a,i0)", " Number kappa sets = ", nkap);
  write(lu_log, "(a,i0)", " Max. level of multipole expansion  = ", lmax_file);
  write(lu_log, "(a,i0)", " No. of least-squares scale factors = ", nscale);
  if (natom > max_atoms) {
    fail("ReadVQ", "Too many atoms (" + std::to_string(natom) + " in the USAGE record of " + name +
                       "; the program holds " + std::to_string(max_atoms) + ")");
  }
  if (lmax_file > 6) {
    fail("ReadVQ", "maximum multipole level " + std::to_string(lmax_file) + " in the USAGE record of " + name +
                       " is above 6");
  }
  write(lu_log, "(/2x,'No.',2x,'atom',6x,'at.no.',3x,'order_of_U',5x,'iSFT')");

  for (int k = 0; k < ndum + 2; ++k) plain_record(u, k < 2 ? "agreement and weight records" : "dummy atoms");
  nf.atoms.assign(1, Atom{});
  nf.atoms.reserve(std::size_t(natom) + 1);
  for (int i = 1; i <= natom; ++i) read_atom(nf, i, lmax_file);
  nf.natom = natom;

  for (int k = 0; k < nkap; ++k) readvqline(u);
  std::span<double> extinction(nf.shelx1.data(), 7);
  read_list(u, ff::TargetList(extinction), "extinction");
  read_list(u, ff::TargetList(nf.shelx1[7]), "extinction");
  nf.scalef.assign(std::size_t(nscale), 0.0);
  if (nscale > 0) read_list(u, ff::TargetList(nf.scalef), "scale factors");

  nf.at_types.clear();
  for (int i = 1; i <= nf.natom; ++i) {
    const int z = nf.atom(i).z;
    if (std::find(nf.at_types.begin(), nf.at_types.end(), z) == nf.at_types.end()) nf.at_types.push_back(z);
  }
  prattyp(nf);
  checkforinorganic(nf);
  checkocc(nf);
  printatoms(nf);
  units().close(u);
}

}  // namespace

// The master file must describe the structure of the parameter file: the
// same atoms in its ATOM table, and a SCAT row for every scattering table
// an atom refers to.  (The cell of another structure would bond atoms that
// are far apart, or none.)
void check_files_match(const Nefa& nf, const std::string& parfile) {
  const std::string mas = trimmed(nf.opt.vqold);
  const std::string both = "the master file " + mas + " and the parameter file " + parfile + " are not of one structure: ";
  if (!nf.master_atoms.empty()) {
    // The first atom that differs (or has no counterpart).
    const int n = std::min(int(nf.master_atoms.size()), nf.natom);
    int k = 1;
    while (k <= n && upper_case(nf.master_atoms[std::size_t(k - 1)].first) == upper_case(trimmed(nf.atom(k).label))) ++k;
    std::string which;
    if (k <= n) {
      const auto& [label, line] = nf.master_atoms[std::size_t(k - 1)];
      which = "atom " + std::to_string(k) + " is " + trimmed(nf.atom(k).label) + " in " + parfile + " but " +
              (label.empty() ? std::string("a blank label") : label) + " in " + mas + ", line " + std::to_string(line);
    } else if (k <= nf.natom) {
      which = "atom " + std::to_string(k) + ", " + trimmed(nf.atom(k).label) + ", of " + parfile + " is not in " + mas;
    } else if (k <= int(nf.master_atoms.size())) {
      which = "atom " + std::to_string(k) + ", " + nf.master_atoms[std::size_t(k - 1)].first + " (" + mas + ", line " +
              std::to_string(nf.master_atoms[std::size_t(k - 1)].second) + "), is not in " + parfile;
    }
    if (!which.empty()) {
      if (int(nf.master_atoms.size()) != nf.natom) {
        which = "the ATOM table of " + mas + " (from line " + std::to_string(nf.master_atoms[0].second) + ") lists " +
                std::to_string(nf.master_atoms.size()) + " atoms, " + parfile + " holds " + std::to_string(nf.natom) +
                "; " + which;
      }
      fail("ReadVQ", both + which);
    }
  }
  if (!nf.scat.empty()) {
    for (int i = 1; i <= nf.natom; ++i) {
      const int t = nf.atom(i).sft;
      if (t < 1 || t > int(nf.scat.size())) {
        fail("ReadVQ", both + "atom " + trimmed(nf.atom(i).label) + " of " + parfile + " refers to scattering table " +
                           std::to_string(t) + ", the SCAT table of " + mas + " has " + std::to_string(nf.scat.size()) +
                           " row(s) (1 to " + std::to_string(nf.scat.size()) + ")");
      }
    }
  }
}

// Atoms on one site whose occupancies (occupation factor times the order of
// the site's symmetry) add up to more than 1 are two atoms where one can be:
// the 0 A pair would be taken for a bond, and the local axes built on it.
// Up to 1 they are a split or mixed site, which the bond search knows.
void check_shared_sites(const Nefa& nf, const std::string& parfile) {
  std::vector<Vec3> x;
  std::vector<double> occupancy;
  std::vector<std::string> labels;
  for (int i = 1; i <= nf.natom; ++i) {
    const Atom& a = nf.atom(i);
    int order = 0;
    for (const SymOp& op : nf.symm) {
      Vec3 d = vq::apply(op, a.frac);
      for (std::size_t k = 0; k < 3; ++k) d[k] -= a.frac[k] + std::round(d[k] - a.frac[k]);
      const Vec3 c = mul(nf.transf, d);
      order += c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 0.01;
    }
    x.push_back(a.frac);
    occupancy.push_back(a.occ * std::max(order, 1));
    labels.push_back(a.label);
  }
  std::string text;
  for (const SharedSite& site : shared_sites(x, occupancy, nf.symm, nf.transf)) {
    if (site.crowded()) text += (text.empty() ? "" : "; ") + shared_site_text(site, labels, occupancy);
  }
  if (!text.empty())
    fail("ReadVQ", parfile + ": atoms on one site whose occupancies add up to more than 1 (two atoms where one can "
                   "be): " + text + "; give each atom its own position, or the occupancies of a split site");
}

void readvq(Nefa& nf, const std::string& parfile) {
  open_input(lu_master, nf.opt.vqold, "master");
  open_input(lu_param, parfile, "parameter");
  read_master(nf);
  read_param(nf, parfile);
  check_files_match(nf, parfile);
  check_shared_sites(nf, parfile);
}

void prattyp(const Nefa& nf) {
  write_line(lu_log, "");
  write(lu_log, "(a,i0)", " Number of atom types = ", int(nf.at_types.size()));
  for (const int z : nf.at_types) {
    if (z == 0) continue;
    write(lu_log, "(3x,'atom type = ',a,3x,' atomic number = ',i0)", nf.atsym[std::size_t(z)], z);
  }
}

void checkforinorganic(Nefa& nf) {
  int nh = 0, nc = 0, no = 0, nmetal = 0;
  for (int i = 1; i <= nf.natom; ++i) {
    const int z = nf.atom(i).z;
    nh += z == 1;
    nc += z == 6;
    no += z == 8;
    nmetal += (z >= 21 && z <= 30) || (z >= 38 && z <= 48) || (z >= 57 && z <= 80);
  }
  const bool organic = (nh > 0 && nc > 0) || (nc > 0 && no > 0 && nmetal > 0 && no == nc);
  if (organic) return;
  nf.opt.compfrag = 0;
  nf.opt.inorganic = true;
  write_line(lu_log, "");
  write_line(lu_log, " >>> Structure seems to be purely INORGANIC");
  write_line(lu_log, " >>> Switching off extensive search for rings, etc...");
  write_line(lu_log, "");
  write_line(lu_console, "");
  write_line(lu_console, " INORGANIC STRUCTURE - limited search for rings, etc");
  write_line(lu_warning, " * * * COMMENT: Purely INORGANIC structure detected in module VQNEFA");
  write_line(lu_warning, "       Switching off extensive search for rings, etc...");
}

void checkocc(Nefa& nf) {
  for (int i = 1; i <= nf.natom; ++i) {
    Atom& a = nf.atom(i);
    a.occflag = 0;
    if (a.occ == 1.0) continue;
    bool special = false;
    for (std::size_t s = 0; s < nf.symm.size() && !special; ++s) {
      const Vec3 image = vq::apply(nf.symm[s], a.frac);
      for (int tx = -2; tx <= 2 && !special; ++tx) {
        for (int ty = -2; ty <= 2 && !special; ++ty) {
          for (int tz = -2; tz <= 2 && !special; ++tz) {
            if (s == 0 && tx == 0 && ty == 0 && tz == 0) continue;
            const Vec3 f{image[0] + tx, image[1] + ty, image[2] + tz};
            const Vec3 x = rabs(nf, 0, f);
            const double d = distance(x, a.cart);
            special = d < 0.005;
          }
        }
      }
    }
    a.occflag = special ? 1 : -1;
  }
}

void printatoms(const Nefa& nf) {
  write_line(lu_log, "");
  write_line(lu_log, std::string(9, ' ') + "Atom" + std::string(6, ' ') + "------- fractional -------" +
                         std::string(4, ' ') + "------- Cartesian -------   flag");
  int normal = 0, special = 0, disordered = 0;
  for (int i = 1; i <= nf.natom; ++i) {
    const Atom& a = nf.atom(i);
    write(lu_log, "(i7,2x,a,1x,3f9.5,2x,3f9.4,i6)", i, padded(a.label, 8), a.frac, a.cart, a.occflag);
    normal += a.occflag == 0;
    special += a.occflag == 1;
    disordered += a.occflag == -1;
  }
  write_line(lu_log, "");
  write(lu_log, "(a,i0,a)", " FLAG =  0 : normal atoms ( ", normal, " )");
  write(lu_log, "(a,i0,a)", "      =  1 : atoms in special positions ( ", special, " ) ");
  write(lu_log, "(a,i0,a)", "      = -1 : disordered atoms ( ", disordered, " ) ");
  write(lu_console, "(a,i0)", " Number of atoms in general positions    = ", normal);
  write(lu_console, "(a,i0)", " Number of atoms in special positions    = ", special);
  write(lu_console, "(a,i0)", " Number of disordered/partially occupied = ", disordered);
  if (disordered == 0) return;
  // disord.dat is the set-up chain's common list: append to it.
  OpenOptions o;
  o.status = Status::unknown;
  if (units().open(lu_disord, "disord.dat", o) != 0) return;
  while (units().read_line(lu_disord)) {
  }
  write_line(lu_disord, "found in VQNEFA");
  for (int i = 1; i <= nf.natom; ++i) {
    if (nf.atom(i).occflag == -1) write_line(lu_disord, nf.atom(i).label);
  }
  units().close(lu_disord);
}

}  // namespace vq::nefa
