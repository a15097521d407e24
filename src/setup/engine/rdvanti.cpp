// The VANTI structure reader.
#include "setup/engine/rdvanti.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/admit.hpp"
#include "setup/engine/atomdef.hpp"
#include "common/geometry.hpp"
#include "setup/engine/cifsym.hpp"
#include "setup/engine/databank.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/rdxtal.hpp"
#include "setup/engine/readfail.hpp"
#include "setup/engine/spgid.hpp"

namespace vq::setup {

namespace {

constexpr const char* open_error_format = "( ' * * * Open error on ', a, ' file ', a, I6)";
constexpr int max_vanti_dummies = 10;

// One VANTI file open on its channel, read line by line or under a format,
// with the line count for the messages.
class VantiFile {
public:
  VantiFile(SetupModel& s, std::string name) : s_(s), name_(std::move(name)) {}
  ~VantiFile() { close(); }
  VantiFile(const VantiFile&) = delete;
  VantiFile& operator=(const VantiFile&) = delete;

  // false (after the open-error line in the listing) when it cannot be opened.
  bool open(const char* what) {
    std::string file = name_;
    const int rc = ofile(lun_, s_.ch3.cid, "", "", "", 0, file, "OLD");
    if (rc != 0) {
      write(s_.inout.lunout, open_error_format, what, name_, rc);
      lun_ = 0;
      return false;
    }
    s_.inout.lunstr = lun_;
    write(s_.inout.lunout, "('  ----- Reading file ',a)", name_);
    return true;
  }
  void close() {
    if (lun_ == 0) return;
    cfile(lun_);
    lun_ = 0;
    s_.inout.lunstr = 0;
  }
  void done() {
    close();
    write(s_.inout.lunout, "('  ----- Reading file ',a,' was successful')", name_);
  }

  int unit() const { return lun_; }
  int line_number() const { return lineno_; }
  const std::string& name() const { return name_; }
  std::string where() const { return name_ + " line " + std::to_string(lineno_); }

  std::optional<std::string> next() {
    std::optional<std::string> r = units().read_line(lun_);
    if (!r) return r;
    ++lineno_;
    // What a record holds beyond a line's length is never read: such a
    // line belongs to no file of this kind.
    if (r->size() > 255 && r->find_last_not_of(" \t\r") >= 255)
      reader_fatal(" * * * FATAL: " + where() + " is longer than 255 characters");
    last_ = *r;
    return r;
  }
  // The last record read.
  const std::string& last() const { return last_; }
  // Values read from the file must be finite numbers.
  template <class... V>
  void finite(const char* what, const V&... v) {
    const auto bad = [](const auto& x) {
      if constexpr (std::is_arithmetic_v<std::decay_t<decltype(x)>>) {
        return !std::isfinite(double(x));
      } else {
        for (const auto& e : x)
          if (!std::isfinite(double(e))) return true;
        return false;
      }
    };
    if ((bad(v) || ...)) reader_fatal(" * * * FATAL: " + where() + ": " + what + " without a finite value");
  }
  std::string line(const char* what) {
    std::optional<std::string> r = next();
    if (!r) reader_fatal(" * * * FATAL: " + name_ + " ends after line " + std::to_string(lineno_) + " before " + what);
    return *r;
  }
  // A line read in free format: up to a '!', which starts a comment there
  // (its numbers would be taken for the line's), and the parser's length.
  std::string free_line(const char* what) {
    const std::string r = line(what);
    return r.substr(0, std::min(r.find('!'), std::size_t(ParsedLine::line_length)));
  }
  // One formatted READ (records taken as the format asks).
  template <class... A>
  void read(const char* fmt, const char* what, A&... a) {
    try {
      ff::read(fmt, [this]() { return next(); }, a...);
    } catch (const Error& e) {
      reader_fatal(" * * * FATAL: " + where() + ": " + what + " cannot be read: " + e.what());
    }
  }
  // One list-directed READ.
  template <class... A>
  void read_list(const char* what, A&... a) {
    try {
      ff::ListReader in([this]() { return next(); }, name_, std::size_t(lineno_));
      in.read(a...);
    } catch (const Error& e) {
      reader_fatal(" * * * FATAL: " + where() + ": " + what + " cannot be read: " + e.what());
    }
  }

private:
  SetupModel& s_;
  std::string name_;
  int lun_ = 0;
  int lineno_ = 0;
  std::string last_;
};

// A number read from the file that must lie in [low, high]: a count of the
// count line within the engine's capacity, or an index into its tables.
void limit(const VantiFile& f, const char* what, int value, int low, int high) {
  if (value >= low && value <= high) return;
  reader_fatal(" * * * FATAL: " + f.where() + ": " + what + " " + std::to_string(value) + " outside " +
               std::to_string(low) + " to " + std::to_string(high) + " (the limit of VQSET or of the file's counts)");
}

struct Counts {
  int layout = 0;  // V, the reflection layout code
  int centric = 0;
  std::string counts_at;     // where the count line is
  std::vector<int> op_line;  // the line of operator n (op_line[n])
};

// vanti.inp: counts, table lines, operators, cell, dummy atoms, displacement
// types and chemical equivalences.
Counts input_file(SetupModel& s) {
  CountRecord& np = s.npar;
  AtomRecord& a = s.atom;
  Counts c;
  VantiFile f(s, "vanti.inp");
  if (!f.open("vanti input")) {
    write_line(screen_unit, " * * * FATAL - No VANTI input file VANTI.INP");
    reader_fatal(" * * * FATAL - No VANTI input file VANTI.INP");
  }
  f.line("the count lines");
  ParsedLine pl;
  pl.line = f.free_line("the count lines");
  freefm(pl);
  c.layout = int(std::lround(pl.num[10]));
  std::array<int, 16> v{};
  f.read_list("the sixteen counts of line 3", v);
  c.counts_at = f.where();
  if (v[0] == 2) s.reff.fsq = 1;
  np.ntab = std::abs(v[2]);
  np.nat = v[3];
  c.centric = v[4];
  np.nops = v[5];
  np.nscale = v[6];
  np.vanti1 = std::abs(v[9]);
  const int nmodel = v[13];
  np.nkap = v[14];
  np.ndum = v[15];
  if (np.nat > max_atoms) {
    reader_fatal(ff::format("(' * * * Fatal: VANTI input had', I6, ' atoms' /                 7X, 'VQSET is compiled "
                            "for a maximum of', I6, ' atoms.')",
                            np.nat, max_atoms),
                 s.inout.lunout);
  }
  limit(f, "the number of atoms", np.nat, 0, max_atoms);
  limit(f, "the number of scattering tables", np.ntab, 0, max_tables);
  limit(f, "the number of symmetry operators", np.nops, 1, max_symops);
  limit(f, "the number of scale factors", np.nscale, 1, max_scales);
  limit(f, "the number of kappa sets", np.nkap, 0, max_kappa);
  limit(f, "the number of dummy atoms", np.ndum, 0, max_vanti_dummies);
  limit(f, "the number of model lines of vanti.par", nmodel, 0, 1000000);
  np.vanti3 = {nmodel, 0, 0};

  for (int i = 0; i < 6 * np.ntab; ++i) f.line("the operators");
  s.sym.ops.assign(std::size_t(np.nops) + 1, SymOp{});
  c.op_line.assign(std::size_t(np.nops) + 1, 0);
  for (int n = 1; n <= np.nops; ++n) {
    SymOp& op = s.sym.ops[std::size_t(n)];
    f.read("(3(f15.10,3f3.0))", "an operator", op.trans[0], op.rot[0], op.trans[1], op.rot[1], op.trans[2], op.rot[2]);
    f.finite("an operator", op.trans, op.rot[0], op.rot[1], op.rot[2]);
    c.op_line[std::size_t(n)] = f.line_number();
  }
  double lambda = 0.0;
  f.read("(7f9.6)", "the cell and wavelength", s.metric.cell, lambda);
  if (const std::string why = cell_fault(s.metric.cell); !why.empty()) reader_fatal(" * * * FATAL: " + f.where() + ": " + why);
  if (const std::string twice = note_cell(s, f.where(), trimmed(f.last())); !twice.empty()) reader_fatal(twice);
  if (const std::string why = wavelength_fault(lambda); !why.empty()) reader_fatal(" * * * FATAL: " + f.where() + ": " + why);
  celm(s, 0);
  if (np.ndum > 0) {
    std::vector<double> x(std::size_t(3 * np.ndum));
    f.read("(3f10.6,10x,3f10.6)", "the dummy atoms", x);
    for (int d = 1; d <= np.ndum; ++d) {
      for (std::size_t k = 0; k < 3; ++k) a.xdum[std::size_t(d)][k] = x[std::size_t(3 * (d - 1)) + k];
    }
  }
  if (np.nat > 0) {
    std::vector<int> itp(std::size_t(np.nat)), ichcon(std::size_t(np.nat));
    f.read("(80i1)", "the displacement types", itp);
    f.read("(15i5)", "the chemical equivalences", ichcon);
    for (int i = 1; i <= np.nat; ++i) {
      a.itp[std::size_t(i)] = itp[std::size_t(i - 1)];
      a.ichcon[std::size_t(i)] = ichcon[std::size_t(i - 1)];
      if (ichcon[std::size_t(i - 1)] < 0 || ichcon[std::size_t(i - 1)] > np.nat) {
        reader_fatal(" * * * FATAL: " + f.where() + ": atom " + std::to_string(i) + " is chemically equivalent to atom " +
                     std::to_string(ichcon[std::size_t(i - 1)]) + " of " + std::to_string(np.nat));
      }
    }
  }
  f.done();

  // The general cards of the master file (LATT and SYMM once the lattice is
  // known); the wavelength is that of the dispersion terms as well.
  s.cnst.wave = lambda;
  const int lunmas = s.inout.lunmas;
  write_apart(lunmas, "(a4,1x,6f10.4)", "CELL", s.metric.cell);
  write_apart(lunmas, "(a4,1x,f10.5)", "WAVE", lambda);
  return c;
}

// The operators of vanti.inp list the centring copies as operators of their
// own (the file has no lattice field), and may list the inverted copies too:
// the lattice they make (getlatt), and the representatives that remain, as
// the LATT and SYMM cards of vq.mas and the list that is identified.  The
// centricity is that of the count line, or C when the list holds the
// inversion at the origin.  A list that no lattice and representatives
// complete stops the reader.
void lattice_from_list(SetupModel& s, const Counts& c) {
  CountRecord& np = s.npar;
  const int given = np.nops;
  // The identity first, as the representatives are counted from it.
  std::vector<SymOp> ops = {SymOp{}, SymOp::identity()};
  std::vector<std::string> at = {"", ""};
  bool identity = false;
  for (int n = 1; n <= given; ++n) {
    const SymOp& op = s.sym.ops[std::size_t(n)];
    const std::string where = "vanti.inp line " + std::to_string(c.op_line[std::size_t(n)]);
    if (op.is_identity() && !identity) {
      identity = true;
      at[1] = where;
      continue;
    }
    ops.push_back(op);
    at.push_back(where);
  }
  const std::string file = given == 1 ? at.back()
                                      : "vanti.inp lines " + std::to_string(c.op_line[1]) + " to " +
                                            std::to_string(c.op_line[std::size_t(given)]);
  if (!identity)
    reader_fatal(" * * * FATAL: " + file + ": the " + std::to_string(given) +
                 " symmetry operators do not hold the identity X,Y,Z: they are no space group");
  s.sym.ops = ops;
  np.nops = int(ops.size()) - 1;
  ListLattice lat;
  try {
    lat = getlatt(s, np.nops);
  } catch (const Error& e) {
    reader_fatal(" * * * FATAL: " + file + ": " + e.what());
  }
  const bool inverted_listed = lat.centric == 'C';
  const bool centric = c.centric == 1 || inverted_listed;
  const std::vector<int> reps = cif_representatives(s, np.nops, centric);
  const int full = int(reps.size()) * lat.nlat * (inverted_listed ? 2 : 1);
  if (full != given) {
    reader_fatal(ff::format("(' * * * FATAL: ',a,': the ',i0,' symmetry operators are not a complete space group: ',i0,"
                            "' representatives with ',i0,' lattice translations',a,' make ',i0)",
                            file, given, int(reps.size()), lat.nlat, inverted_listed ? " and the inversion" : "", full));
  }
  s.sym.ops.assign(1, SymOp{});
  s.sym.source.assign(1, std::string());
  for (const int k : reps) {
    s.sym.ops.push_back(ops[std::size_t(k)]);
    s.sym.source.push_back(at[std::size_t(k)]);
  }
  np.nops = int(reps.size());
  const int code = int(std::string_view("PIRFABC").find(lat.letter)) + 1;
  np.ilatt = centric ? code : -code;
  lattinp(s, code);
  s.symm.icent = centric ? 1 : 0;
  const std::string latt =
      ff::format("(a4,1x,a6)", "LATT", std::string(centric ? "C" : "A") + "  " + std::string(1, lat.letter) + "  ");
  if (const std::string twice = note_lattice(s, c.counts_at, latt); !twice.empty()) reader_fatal(twice);
  symmetry_card(s, latt);
  for (int n = 2; n <= np.nops; ++n) symmetry_card(s, numeric_card(s.sym.ops[std::size_t(n)]));
}

// vanti.par: model lines, scale factors, kappa sets, atoms, extinction.
void parameter_file(SetupModel& s, const std::vector<std::string>& bank_names) {
  CountRecord& np = s.npar;
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  VantiFile f(s, "vanti.par");
  if (!f.open("vanti parameter")) {
    write_line(screen_unit, " * * * FATAL - No VANTI parameter file VANTI.PAR");
    reader_fatal(" * * * FATAL - No VANTI parameter file VANTI.PAR");
  }
  s.atom_file = f.name();
  f.line("the model lines");
  for (int m = 0; m < np.vanti3[0]; ++m) {
    ParsedLine pl;
    pl.line = f.free_line("the model lines");
    freefm(pl);
    for (int k = 0; k < 12; k += 2) {
      const int at = pl.nnum - 12 + k;
      if (at >= 0 && std::lround(pl.num[std::size_t(at)]) == -1) {
        for (int skip = 0; skip < 5; ++skip) f.line("the lines of a model block");
      }
    }
  }
  std::vector<double> scale(std::size_t(np.nscale));
  f.read("(8f9.5)", "the scale factors", scale);
  for (int k = 1; k <= np.nscale; ++k) {
    p.scale[std::size_t(k)] = scale[std::size_t(k - 1)];
    if (const std::string why = scale_fault(scale[std::size_t(k - 1)]); !why.empty())
      reader_fatal(" * * * FATAL: " + f.where() + ": " + why);
  }
  f.read("(8f9.5)", "the overall displacement", p.ovthp);
  f.finite("the overall displacement", p.ovthp);
  if (np.nkap > 0) {
    std::vector<int> tab(std::size_t(np.nkap));
    std::vector<double> k1(std::size_t(np.nkap)), k2(std::size_t(np.nkap));
    ff::TargetList t;
    for (std::size_t k = 0; k < tab.size(); ++k) {
      t.add(tab[k]);
      t.add(k1[k]);
      t.add(k2[k]);
    }
    try {
      ff::read_targets("(4(i2,f8.6,f10.6))", [&f]() { return f.next(); }, t);
    } catch (const Error& e) {
      reader_fatal(" * * * FATAL: " + f.where() + ": the kappa sets cannot be read: " + e.what());
    }
    for (int k = 1; k <= np.nkap; ++k) {
      const std::size_t i = std::size_t(k - 1);
      a.kaptb[std::size_t(k)] = tab[i];
      p.kappa[std::size_t(k)] = {k1[i], k2[i], k2[i], k2[i], k2[i], k2[i]};
      limit(f, "the table of a kappa set", tab[i], 1, np.ntab);
    }
  }

  np.lmx = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> missing;  // elements of no table, with their atoms
  for (int i = 1; i <= np.nat; ++i) {
    const std::size_t k = std::size_t(i);
    std::string name;
    int ic1 = 0, ic2 = 0, level = 0;
    double table = 0.0, kset = 0.0;
    f.read("(a6,i2,i1,3i3,2f3.0,i3,4f9.6)", "an atom line", name, ic1, ic2, a.nax[k], a.nay1[k], a.nay2[k], table, kset,
           level, p.xyz[k], a.sof[k]);
    a.icor1[k] = ic1;
    a.icor2[k] = ic2;
    a.itbl[k] = int(std::lround(table));
    a.ikap[k] = int(std::lround(kset));
    a.lmax[k] = std::max(level - 1, 0);
    np.lmx = std::max(np.lmx, a.lmax[k]);
    limit(f, "the table of an atom", a.itbl[k], 1, np.ntab);
    limit(f, "the kappa set of an atom", a.ikap[k], 1, np.nkap);
    for (const int axis : {a.nax[k], a.nay1[k], a.nay2[k]}) limit(f, "an axis atom", axis, 0, np.nat + np.ndum);
    limit(f, "an axis code", std::abs(ic1), 1, 3);
    limit(f, "an axis code", ic2, 1, 3);

    // The label in the engine's form; the element part names the table.
    std::string lab = upper_case(name);
    if (lab.size() >= 2) lab[1] = char(std::tolower(static_cast<unsigned char>(lab[1])));
    lab += "  ";
    int n = 0;
    convnam(lab, n);
    a.lab[k] = lab;
    std::string element = trimmed(lab.substr(0, std::size_t(std::max(n, 0))));
    auto listed = [&](const std::string& e) {
      int at = 0;
      for (std::size_t b = 0; b < bank_names.size(); ++b) {
        if (trimmed(bank_names[b]) == e) at = int(b) + 1;
      }
      return at;
    };
    a.isite[k] = listed(element);
    // An element part that the databank does not list stands for the
    // element the label starts with, as in the other readers.
    if (const LeadingElement le = leading_element(lab); a.isite[k] == 0 && !le.table.empty() && listed(le.table) != 0) {
      if (le.head != element) a.lab[k] = leading_element_label(lab, le.head);
      element = le.table;
      a.isite[k] = listed(element);
    }
    if (a.isite[k] == 0) {
      write(s.inout.lunout, "(/' * * * Error: Element ',a,a,a,' is not in VQ.BNK'/7x,'Databank file has to be "
                            "extended,',' SCAT table to be modified'/)",
            "\"", element, "\"");
      auto m = std::find_if(missing.begin(), missing.end(), [&](const auto& e) { return e.first == element; });
      if (m == missing.end()) m = missing.insert(missing.end(), {element, {}});
      m->second.push_back(trimmed(a.lab[k]));
    }
    f.finite("an atom line", p.xyz[k], a.sof[k]);
    const std::string atom_at = f.where();
    f.read("(7f9.6)", "the displacements of an atom", p.uij[k]);
    f.finite("the displacements of an atom", p.uij[k]);
    if (const std::string why = atom_fault(p.xyz[k], a.sof[k], p.uij[k]); !why.empty())
      reader_fatal(" * * * FATAL: " + atom_at + ": atom " + trimmed(name) + ": " + why);
    if (a.itp[k] >= 2) {
      warn_indefinite(atom_at + ": atom " + trimmed(name), p.uij[k]);
    }
    f.read("(10f6.3/7f6.3/9f6.3)", "the populations of an atom", p.pop[k]);
    f.finite("the populations of an atom", p.pop[k]);
  }

  // A table of no element of the databank: the refinement could not start.
  if (!missing.empty()) {
    missing_elements(s, missing);
    throw ReaderFailure{};
  }

  // The last atom of a table names it.
  for (int i = 1; i <= np.nat; ++i) {
    const std::size_t k = std::size_t(i);
    std::string& t = s.ch.tabnam[std::size_t(a.itbl[k])];
    t = "X";
    if (a.isite[k] != 0) t = bank_names[std::size_t(a.isite[k] - 1)];
    a.isite[k] = 0;
  }
  for (int t = 1; t <= np.ntab; ++t) {
    if (trimmed(s.ch.tabnam[std::size_t(t)]) == "X") continue;
    int nfound = 0, lcu = 0, ierr = 0;
    double mu = 0.0;
    rdwbn(s, t, nfound, lcu, mu, ierr);
    if (ierr != 0) throw ReaderFailure{};
  }
  // DUM1, DUM2, ...: "DUM0" is the engine's placeholder, which the front
  // end's merge takes out of vq.mas with the atom table's references to it.
  for (int d = 1; d <= np.ndum; ++d) {
    a.lab[std::size_t(np.nat + d)] = "DUM" + std::to_string(d);
    p.xyz[std::size_t(np.nat + d)] = a.xdum[std::size_t(d)];
  }
  f.read("(7e11.4)", "the extinction parameters", p.ext);
  for (const double e : p.ext) {
    if (const std::string why = e_field_fault(e); !why.empty())
      reader_fatal(" * * * FATAL: " + f.where() + ": the extinction parameters: " + why);
  }
  f.done();
}

// vanti.hkl in the layout of code V, or of the FORMAT keyword.
void reflection_file(SetupModel& s, int v, int& level) {
  Reff& r = s.reff;
  const int w = v + 1 <= 10 ? v + 1 : v - 9;
  const std::string& fform = s.ch3.fform;
  const bool formatted = lenstr(fform) != 0;
  VantiFile f(s, "vanti.hkl");
  if (!f.open("vanti data")) {
    write(s.inout.lunout, "(a)", "  ----- Trying vq_set.inp");
    write_line(screen_unit, " * * * No VANTI reflection file VANTI.HKL");
    write_line(screen_unit, "  ----- Trying vq_set.inp");
    return;
  }
  const bool text = formatted || w == 1 || w == 2 || w == 3 || w == 5;
  const int count = text ? getgenrefcount(f.unit()) : 0;
  if (count == 0) {
    write_line(screen_unit, " * * * FATAL: No reflections in file");
    write_line(error_channel, " * * * vanti.hkl: no reflections" +
                                  (text ? std::string() : " in a text layout (reflection layout code " +
                                                              std::to_string(v) + ")"));
    r.nref = 0;
    return;
  }
  r.allocatereff(count);
  const int krfi = formatted ? 7 : (w == 1 ? 13 : (w == 3 ? 7 : 14));
  for (;;) {
    if (r.nref == r.nrefs) {
      write(s.inout.lunout, "(/' * * * Error: Too many reflections; input truncated.'/        7X,'VQSET is compiled "
                            "for a maximum of', I8, ' reflections'/)",
            r.nrefs);
      break;
    }
    double flag = 0.0, h = 0.0, k = 0.0, l = 0.0, fobs = 0.0, sigma = 0.0, batch = 1.0, unused = 0.0;
    double tbar = r.tbar[std::size_t(r.nref) + 1];
    int iflag = 0, ih = 0, ik = 0, il = 0, iunused = 0;
    std::array<double, 6> dc{};
    try {
      auto next = [&f]() { return f.next(); };
      if (formatted) {
        if (ff::read(fform, next, flag, h, k, l, fobs, sigma, batch, tbar) == 0) break;
        iflag = int(std::lround(flag));
        ih = int(std::lround(h));
        ik = int(std::lround(k));
        il = int(std::lround(l));
      } else if (w == 1) {
        ff::ListReader in(next, f.name());
        // The end of the file ends the list, also within a record.
        if (in.read_some(iflag, ih, ik, il, fobs, sigma, batch, dc, tbar).end) break;
      } else if (w == 2) {
        ff::read("(i1,i3,2i4,2f9.3,f3.0,7f6.3,f5.1)", next, iflag, ih, ik, il, fobs, sigma, batch, dc, tbar,
                 unused);
      } else if (w == 3) {
        ff::read("(i1,i3,2i4,2f9.3,f3.0,f8.4)", next, iflag, ih, ik, il, fobs, sigma, batch, tbar);
      } else {
        ff::read("(1x,i3,3i4,2f9.3,f5.0,7f6.3,f9.0,i5,f6.0)", next, iflag, ih, ik, il, fobs, sigma, batch, dc,
                 tbar, unused, iunused, unused);
      }
    } catch (const Error& e) {
      // The end of the file ends the list; anything else is a damaged record.
      if (std::string(e.what()).find("End of file") != std::string::npos) break;
      write(s.inout.lunout, "('  ----- Reading file ',a,' was unsuccessful')", f.name());
      write_line(error_channel, " * * * " + f.where() + ": the reflection record cannot be read: " + e.what());
      r.nref = 0;
      return;
    }
    if (iflag != 0) break;
    f.finite("a reflection record", fobs, sigma, batch, tbar, dc);
    // Fixed columns pad a short record with blanks: a record that stops
    // before the end of its sigma field has been cut.
    if (!formatted && w != 1 && lenstr(f.last()) < (w == 4 ? 34 : 30))
      reader_fatal(" * * * FATAL: " + f.where() + ": the reflection record ends before its sigma field: " +
                   trimmed(f.last()));
    // The range is checked before the conversion: a huge batch must not wrap.
    if (!(batch >= 0.5 && batch < s.npar.nscale + 0.5)) {
      std::ostringstream text;
      text << batch;
      reader_fatal(" * * * FATAL: batch number " + text.str() + " in " + f.where() + " outside 1 to " +
                   std::to_string(s.npar.nscale) + " (the scale factors of vanti.inp)");
    }
    if (const std::string why = reflection_fault(formatted ? h : ih, formatted ? k : ik, formatted ? l : il, fobs, sigma);
        !why.empty())
      reader_fatal(" * * * FATAL: " + f.where() + ": " + why + ": " + trimmed(f.last()));
    const int b = int(std::lround(batch));
    const std::size_t n = r.add(ih, ik, il, fobs, sigma);
    r.isc[n] = b;
    r.tbar[n] = tbar;
    r.dc[n] = dc;
    // The fourteenth column of vq.hkl is the reflection's wavelength: that
    // of the data (a 0 there would give the refinement's extinction no
    // geometry).
    if (krfi == 14) r.wavel[n] = s.cnst.wave;
  }
  r.krfi = krfi;
  f.done();
  if (r.nref > 0) level = 3;
}

}  // namespace

void rdvanti(SetupModel& s, int& level, int& ierr) {
  ierr = 0;
  try {
    const Counts c = input_file(s);
    level = std::max(level, 1);
    // The space group of the operators, which must close into one.
    lattice_from_list(s, c);
    if (const std::string why = identify_representatives(s, s.inout.lunout); !why.empty()) reader_fatal(why);

    // The databank is opened by its key (the file it names stands in the
    // key's place while the tables are read; the BANK card shows the key).
    const std::string key = s.ch3.bnkname;
    std::vector<std::string> names;
    int berr = 0;
    bank(s, names, berr);
    if (berr != 0) throw ReaderFailure{};
    parameter_file(s, names);
    s.ch3.bnkname = key;
    level = std::max(level, 2);
    reflection_file(s, c.layout, level);
  } catch (const ReaderFailure&) {
    ierr = 1;
  }
}

}  // namespace vq::setup
