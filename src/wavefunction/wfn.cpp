// Readers and listings of the AIMPAC and Molden (Slater-type) wavefunction files.
#include "wavefunction/wfn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>

#include "common/elements.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::wave {

namespace {

// The lines of an open file, cut at the program's record length, counted
// for messages.
class LineSource {
public:
  // The unit must already be open on the file; this class only reads from it, and the readers
  // below open and close it. The file name serves the messages alone.
  LineSource(int unit, std::string file, std::size_t width) : unit_(unit), file_(std::move(file)), width_(width) {}

  // Gives nothing at the end of the file and leaves the count as it was, so a message raised then
  // names the last line that was read. Shorter lines are not padded here: a caller that cuts fixed
  // columns pads them first.
  std::optional<std::string> next() {
    std::optional<std::string> l = units().read_line(unit_);
    if (l) {
      ++lineno_;
      // The cut comes before the caller's word searches and number reads, so text beyond the width
      // does not exist for them.
      if (l->size() > width_) l->resize(width_);
    }
    return l;
  }
  // The next line, which must be there.
  std::string need(const std::string& what) {
    // For records the form demands: the end of the file is an error here, where next() leaves it
    // to the caller.
    std::optional<std::string> l = next();
    if (!l) throw Error(file_ + ": the file ends before " + what);
    return *l;
  }
  // Hands next() to the formatted reader, so the records it takes are cut and counted like the
  // others. The function keeps a pointer to this object and must not outlive it.
  ff::NextLine source() {
    return [this] { return next(); };
  }
  [[noreturn]] void fail(const std::string& what) const { fail_at(lineno_, what); }
  [[noreturn]] void fail_at(long line, const std::string& what) const {
    throw Error(file_ + " line " + std::to_string(line) + ": " + what);
  }
  // Callers keep this count before a read of several records; need_finite() then works out from it
  // the line of a single value.
  long lineno() const { return lineno_; }

private:
  int unit_;
  std::string file_;
  std::size_t width_;
  long lineno_ = 0;
};

// The same file can read differently in the two programs: a word or number that starts in column
// 90 is seen by vqwnum and lost to vqwana.
std::size_t record_width(WavProgram p) { return p == WavProgram::num ? 255 : 80; }

// A formatted read of one or more records, failures named with the place.
template <class... A>
void read_records(LineSource& in, std::string_view fmt, const std::string& what, A&... a) {
  // The reader's own message knows neither file nor line. It is caught and thrown again through
  // fail(), which adds the last line taken, the one the read stopped at.
  try {
    ff::read(fmt, in.source(), a...);
  } catch (const Error& e) {
    in.fail("cannot read " + what + " (" + e.what() + ")");
  }
}

// The first list-directed value after the word, or nothing.
template <class T>
std::optional<T> value_after(const std::string& text, std::string_view word) {
  // The first occurrence of the word counts. In "GAUSSIAN 5 MOL ORBITALS 20 PRIMITIVES 3 NUCLEI"
  // the words GAUSSIAN, ORBITALS and PRIMITIVES give 5, 20 and 3: each count stands behind the
  // word that names the one before it.
  const std::size_t p = text.find(word);
  if (p == std::string::npos) return std::nullopt;
  return list_value<T>(text, p + word.size());
}

// Values read from the records after line first, per_record of them on a
// record: one without a finite value stops, naming its line.
void need_finite(const LineSource& in, long first, std::size_t per_record, std::span<const double> v,
                 const std::string& what) {
  // The line is found by integer division: with first = 10 and 5 values on a record, value i = 7
  // lies in the second record, so 10 + 1 + 7 / 5 = 12.
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!std::isfinite(v[i])) in.fail_at(first + 1 + long(i / per_record), what + " holds a value that is no finite number");
}

bool has(const std::string& line, std::string_view word) { return line.find(word) != std::string::npos; }

// A wavefunction whose occupations add up to nothing has no density: every
// structure factor would be 0.
void need_electrons(const Wavefunction& w) {
  // Written as a negated comparison so that a sum that is no number stops as well as a sum of 0.
  const double n = w.electrons();
  if (!(n > 0.0))
    throw Error(ff::format("(a,a,i0,a,a,a)", w.file, ": the occupations of its ", w.nmo(), " orbitals add up to ",
                           number_text(n), ": the wavefunction holds no electrons"));
}

// Two nuclei closer than 0.1 bohr are no molecule: a centre written twice,
// or a coordinate slip.  The density of both is computed as the file has
// it, with a warning that names them.
void warn_shared_sites(const Wavefunction& w) {
  // Compares each pair once (j above i). The return after the message limits it to the first close
  // pair, so a file with many doubled centres gives one warning, not a screenful.
  const std::size_t n = w.centres.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const Centre &a = w.centres[i], &b = w.centres[j];
      const double d = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
      if (!(d < 0.1)) continue;
      vqtextio(ff::format("(a,a,a,i0,a,a,a,i0,a,a,a,f5.3,a)", " WARNING: ", w.file, ": the centres ", long(i + 1), " (",
                          trimmed(a.name), ") and ", long(j + 1), " (", trimmed(b.name), ") lie ", d,
                          " bohr apart, closer than any two nuclei: the density of both is used"));
      return;
    }
}

// An orbital holds at most two electrons (one of each spin) and none less
// than none.
constexpr double max_occupation = 2.0;

// Only builds the text; the AIMPAC and Molden readers make the test and stop in their own ways.
// The orbital number is 1-based.
std::string occupation_error(int orbital, double occ) {
  return ff::format("(a,i0,a,a,a)", "the occupation of orbital ", orbital, " is ", number_text(occ),
                    ", not from 0 to 2 (an orbital holds at most two electrons)");
}

// A centre whose nuclear charge is not the atomic number of the element its
// name gives: an effective core potential, or a slip.  The density goes on
// (vqwnum takes the charge for the element of the centre: its radius, its
// free atom); a centre of charge 0 carries basis functions without a
// nucleus.
// A charge that is no element's (below 0, above the last element) stops.
void check_charge(const LineSource& in, const std::string& file, const std::string& name, double charge) {
  // Both readers call this after need_finite(), so the comparison meets finite charges only. The
  // bounds themselves are allowed: 0 is a centre without a nucleus.
  if (charge < 0.0 || charge > max_atomic_number)
    in.fail(ff::format("(a,a,a,a,a,i0,a)", "the centre ", trimmed(name), " has the nuclear charge ", number_text(charge),
                       ", not from 0 to ", max_atomic_number, " (the elements)"));
  const long line = in.lineno();
  const LabelElements e = label_elements(name);
  // No warning for a charge of 0, a name that gives no element, or a whole charge that fits the
  // name. A centre named C with charge 4 passes none of these and is reported; so does a
  // fractional charge on a named element.
  if (charge == 0.0 || !e.any() || (charge == std::floor(charge) && e.fits(int(charge)))) return;
  // The two readings of the name can both be set; the message takes the one in e.two first and
  // falls back on e.one.
  const int z = e.two > 0 ? e.two : e.one;
  vqtextio(ff::format("(a,a,a,i0,a,a,a,a,a,a,a,i0,a)", " WARNING: ", file, " line ", line, ": the centre ",
                      trimmed(name), " has the nuclear charge ", number_text(charge), ", not that of ",
                      std::string(element_symbol(z)), " (", z, ")"));
}

// Ends the run through vqexit() with the wording of the program in use. As it does not return, the
// readers may use the values after a catch block that calls it.
[[noreturn]] void molden_error(bool num, const std::string& file, long line, const std::string& why) {
  vqexit((num ? "error reading wfn file " : "Error reading Slater wfn file ") + file + " line " +
         std::to_string(line) + ": " + why);
}

}  // namespace

// Needs the occupations only, so it serves both forms; without orbitals it gives 0, which
// need_electrons() refuses.
double Wavefunction::electrons() const {
  double n = 0.0;
  for (const Orbital& o : orbitals) n += o.occupation;
  return n;
}

// Leaves c untouched unless all three counts are found. The header names them in the order
// orbitals, primitives, centres, the reverse of the fields of WfnCounts, hence the turned
// initialiser.
bool aimpac_counts(const std::string& header, WavProgram p, WfnCounts& c) {
  const std::string h = p == WavProgram::num ? upper_case(header) : header;
  const auto nmo = value_after<int>(h, "GAUSSIAN");
  const auto nprims = value_after<int>(h, p == WavProgram::num ? "ORBITALS" : "MOL ORBITALS");
  const auto ncent = value_after<int>(h, "PRIMITIVES");
  if (!nmo || !nprims || !ncent) return false;
  c = WfnCounts{*ncent, *nprims, *nmo};
  return true;
}

// Works straight down the file: title, header, centres, centre and type assignments, exponents,
// orbitals, END DATA, energy. The header's counts decide how many records each block takes, so
// they are checked before anything is sized or read by them.
Wavefunction read_aimpac(const std::string& file, WavProgram p, int unit) {
  const bool num = p == WavProgram::num;
  if (units().open(unit, file, {Status::old, Form::formatted}) != 0)
    vqexit(num ? " Cannot open WAVEFUNCTION file ! (" + file + ")" : " Cannot open wavefunction file " + file);
  LineSource in(unit, file, record_width(p));
  Wavefunction w;
  w.form = WfnForm::gaussian;
  w.file = file;

  // The title is read only to step over it; its text is not kept.
  in.need("its title");
  WfnCounts c;
  if (!aimpac_counts(in.need("its header"), p, c)) {
    if (!num) vqexit("Error reading wavefunction file " + file);
    in.fail("the header record holds no counts after GAUSSIAN, ORBITALS and PRIMITIVES");
  }
  // Zero primitives or orbitals pass here, and their blocks are then empty. A file without
  // orbitals still stops at need_electrons() once it has been read.
  if (c.ncent < 1 || c.nprims < 0 || c.nmo < 0)
    in.fail(ff::format("(a,i0,a,i0,a,i0)", "counts NCENT = ", c.ncent, ", NPRIMS = ", c.nprims, ", NMO = ", c.nmo));
  // The stores are sized from the counts: counts that need more values (a
  // byte each at the least) than the file holds bytes are refused before.
  std::error_code size_error;
  // With 3 centres, 100 primitives and 10 orbitals the least need is 3 + 100 + 10 * 101 = 1113
  // values. The sum is taken in long double because NMO times NPRIMS can overflow an int. If the
  // size cannot be found, the test is left out.
  const auto bytes = std::filesystem::file_size(file, size_error);
  if (!size_error && (long double)c.ncent + c.nprims + (long double)c.nmo * (1.0L + c.nprims) > (long double)bytes)
    in.fail(ff::format("(a,i0,a,i0,a,i0,a,i0,a)", "counts NCENT = ", c.ncent, ", NPRIMS = ", c.nprims, ", NMO = ", c.nmo,
                       " ask for more values than the ", long(bytes), " bytes of the file hold"));

  // Centres: names in record order, coordinates and charges by centre number.
  w.centres.resize(std::size_t(c.ncent));
  // NCENT records, each with a number from 1 to NCENT and none twice, must fill every centre.
  // Without this a repeated number would leave another centre at the origin with charge 0.
  std::vector<bool> seen(std::size_t(c.ncent), false);
  for (int k = 0; k < c.ncent; ++k) {
    // Padding lets substr() cut the name and the rest from a short record; substr() throws when
    // its start lies beyond the end of the text.
    const std::string line = padded(in.need("its centre records"), 80);
    int n = 0;
    double x = 0.0, y = 0.0, z = 0.0, q = 0.0;
    try {
      // Counted in the whole line, the text passed on starts at column 9: the centre number is in
      // columns 20 to 22, x, y and z in 25 to 60 and the charge in 71 to 75.
      ff::read("(11X,I3,2X,3F12.8,10X,F5.1)", line.substr(8), n, x, y, z, q);
    } catch (const Error& e) {
      in.fail(std::string("cannot read the centre record (") + e.what() + ")");
    }
    // Tested before n is used as an index into seen and centres.
    if (n < 1 || n > c.ncent)
      in.fail(ff::format("(a,i0,a,i0)", "centre number ", n, " outside 1 to NCENT = ", c.ncent));
    const std::array<double, 4> xyzq = {x, y, z, q};
    // One less than the current line, because need_finite() counts from the line before the first
    // record.
    need_finite(in, in.lineno() - 1, 4, xyzq, "the centre record");
    if (seen[std::size_t(n - 1)]) in.fail(ff::format("(a,i0,a)", "centre number ", n, " given twice"));
    seen[std::size_t(n - 1)] = true;
    check_charge(in, file, line.substr(2, 6), q);
    w.centres[std::size_t(k)].name = line.substr(2, 6) + "  ";
    Centre& ct = w.centres[std::size_t(n - 1)];
    ct.x = x;
    ct.y = y;
    ct.z = z;
    ct.charge = q;
  }

  std::vector<int> centre(std::size_t(c.nprims)), type(std::size_t(c.nprims));
  std::vector<double> ex(std::size_t(c.nprims));
  // Without primitives these blocks have no records, and a read would take lines of the next
  // block.
  if (c.nprims > 0) {
    // Twenty numbers stand on a record: 45 primitives take 3 records here, 3 for the types and, at
    // five a record, 9 for the exponents.
    read_records(in, "(20X,20I3)", "the centre assignments", centre);
    read_records(in, "(20X,20I3)", "the type assignments", type);
    // Taken after the types and before the exponents, so that first + 1 is the first exponent
    // record.
    const long first = in.lineno();
    read_records(in, "(10X,5E14.7)", "the exponents", ex);
    need_finite(in, first, 5, ex, "the exponent record");
    // exp(-alpha r^2) with alpha of 0 or less grows without end.
    for (std::size_t i = 0; i < ex.size(); ++i)
      if (!(ex[i] > 0.0))
        in.fail_at(first + 1 + long(i / 5), ff::format("(a,i0,a,a,a)", "the exponent of primitive ", long(i + 1),
                                                       " is ", number_text(ex[i]), ", not above 0"));
  }
  // The three lists become one entry per primitive only after both indices are checked. These
  // messages name the primitive but no line, since the reader is already past the assignment
  // records.
  w.prims.resize(std::size_t(c.nprims));
  for (std::size_t i = 0; i < w.prims.size(); ++i) {
    if (centre[i] < 1 || centre[i] > c.ncent)
      throw Error(ff::format("(a,a,i0,a,i0,a,i0)", file, ": primitive ", long(i + 1), " has centre ", centre[i],
                             ", outside 1 to NCENT = ", c.ncent));
    // Codes are matched against 1 to max_type_code in regroup_by_type(); a primitive with another
    // code would drop out of the grouping and shift every coefficient listed after it.
    if (type[i] < 1 || type[i] > max_type_code)
      throw Error(ff::format("(a,a,i0,a,i0,a)", file, ": primitive ", long(i + 1), " has type code ", type[i],
                             ", outside 1 to 20 (s, p, d and f functions)"));
    w.prims[i] = Primitive{centre[i], type[i], ex[i]};
  }

  w.orbitals.resize(std::size_t(c.nmo));
  // An orbital is one header record and then NPRIMS coefficients, five on a record, in the order
  // of the primitives; coef[i] belongs to prims[i].
  for (int k = 0; k < c.nmo; ++k) {
    Orbital& o = w.orbitals[std::size_t(k)];
    const std::string what = ff::format("(a,i0)", "orbital ", k + 1);
    read_records(in, "(35X,F12.8,15X,F12.8)", "the header of " + what, o.occupation, o.energy);
    const std::array<double, 2> head = {o.occupation, o.energy};
    need_finite(in, in.lineno() - 1, 2, head, "the header of " + what);
    // Both ends are allowed: an orbital with occupation 0 is kept here, while the Molden reader
    // ends its reading at one.
    if (o.occupation < 0.0 || o.occupation > max_occupation) in.fail(occupation_error(k + 1, o.occupation));
    o.coef.resize(std::size_t(c.nprims));
    const long first = in.lineno();
    if (c.nprims > 0) read_records(in, "(5E16.8)", "the coefficients of " + what, o.coef);
    need_finite(in, first, 5, o.coef, "the coefficient record of " + what);
  }
  // Counts of the header that do not match the records run into the next
  // block; the end-of-data record shows it where it is expected.
  if (const std::string end = in.need("its END DATA record"); upper_case(end).find("END") == std::string::npos)
    in.fail(ff::format("(a,i0,a,i0,a,a)", "no END DATA record after the ", c.nmo, " orbitals of ", c.nprims,
                       " primitives the header gives: ", printable(trimmed(end))));
  // Total energy and virial ratio stand on the record after END DATA, so the check above must come
  // first.
  read_records(in, "(17X,F20.12,18X,F13.8)", "the energy record", w.tote, w.gamma);
  units().close(unit);
  // The sum needs all orbitals, so this comes last, as does the search for close centres.
  need_electrons(w);
  warn_shared_sites(w);
  return w;
}

// A pass that only counts, for sizing. It closes the unit at its end, so read_molden() can open
// the file again from the top, and its counts can serve there as limits.
WfnCounts molden_counts(const std::string& file, int unit) {
  if (units().open(unit, file, {Status::old, Form::formatted}) != 0)
    vqexit(" Cannot open WAVEFUNCTION file ! (" + file + ")");
  LineSource in(unit, file, 255);
  WfnCounts c;
  // The stages share this line. It is empty once the file has ended, and each later stage then
  // does nothing: a file cut short gives the counts reached so far, with no error.
  std::optional<std::string> line;
  while ((line = in.next()) && !has(*line, "Atoms")) {
  }
  if (line) {
    while ((line = in.next()) && !has(*line, "STO")) ++c.ncent;
  }
  if (line) {
    while ((line = in.next()) && !has(*line, "MO")) ++c.nprims;
  }
  if (line) {
    while ((line = in.next())) {
      if (!has(*line, "Occup=") || has(*line, "Sym") || has(*line, "Ene=") || has(*line, "Spin")) continue;
      const std::optional<double> occ = value_after<double>(*line, "Occup=");
      // Orbitals are counted up to the first one that is empty. An Occup= without a number also
      // ends the count quietly; read_molden() stops the run at such a line.
      if (!occ || *occ <= 0.0) break;
      ++c.nmo;
    }
  }
  units().close(unit);
  return c;
}

// Takes the sections in the fixed order Atoms, STO, MO, as function lines refer to centres and
// coefficient lines to functions already stored. A null limits means no bound on the counts.
Wavefunction read_molden(const std::string& file, int unit, WavProgram p, const WfnCounts* limits) {
  const bool num = p == WavProgram::num;
  if (units().open(unit, file, {Status::old, Form::formatted}) != 0)
    vqexit(num ? " Cannot open WAVEFUNCTION file ! (" + file + ")" : " Cannot open wavefunction file " + file);
  LineSource in(unit, file, record_width(p));
  // For lines whose values cannot be read; it passes the current line to molden_error() and so
  // does not return either.
  auto bad = [&](const std::string& why) { molden_error(num, file, in.lineno(), why); };
  Wavefunction w;
  w.form = WfnForm::slater;
  w.file = file;

  std::optional<std::string> line;
  while ((line = in.next()) && !has(*line, "Atoms")) {
  }
  if (!line) in.fail("the file holds no [Atoms] line");
  // Atoms: the name in columns 1 to 8; from column 8 a number, the charge, x, y, z.
  while (true) {
    line = in.next();
    if (!line) in.fail("the file ends in the atom lines, before the [STO] line");
    if (has(*line, "STO")) break;
    // Tested before the line is added: with a limit of 3 the third centre is still taken and the
    // fourth stops the run.
    if (limits && w.ncent() >= limits->ncent) vqexit("Too many nuclei");
    std::string l = *line;
    // The name and the number field both include column 8, so the line needs at least eight
    // characters for the two cuts.
    if (l.size() < 8) l.resize(8, ' ');
    Centre ct;
    ct.name = l.substr(0, 8);
    int ignored = 0;
    try {
      // The file's own atom number is read and dropped. A centre is known by its place among the
      // atom lines, and it is this 1-based place that the function lines refer to.
      ff::read_list(l.substr(7), ignored, ct.charge, ct.x, ct.y, ct.z);
    } catch (const Error& e) {
      bad(e.what());
    }
    const std::array<double, 4> qxyz = {ct.charge, ct.x, ct.y, ct.z};
    need_finite(in, in.lineno() - 1, 4, qxyz, "the atom line");
    check_charge(in, file, ct.name, ct.charge);
    w.centres.push_back(ct);
  }
  while (true) {
    line = in.next();
    if (!line) in.fail("the file ends in the function lines, before the [MO] line");
    if (has(*line, "MO")) break;
    if (limits && w.nprims() >= limits->nprims) vqexit("Too many primitives");
    SlaterFunction f;
    try {
      // List-directed, so the columns do not matter but the order does: centre, the powers of x,
      // y, z and r, zeta, then the factor n.
      ff::read_list(*line, f.centre, f.kx, f.ky, f.kz, f.kr, f.zeta, f.n);
    } catch (const Error& e) {
      bad(e.what());
    }
    // The atom section is complete by now, so the number of centres is final.
    if (f.centre < 1 || f.centre > w.ncent())
      in.fail(ff::format("(a,i0,a,i0)", "function centre ", f.centre, " outside 1 to NCENT = ", w.ncent()));
    const std::array<double, 2> zn = {f.zeta, f.n};
    need_finite(in, in.lineno() - 1, 2, zn, "the function line");
    // exp(-zeta r) with zeta of 0 or less grows without end; negative powers
    // are no polynomial, and powers beyond 20 overflow at the grid's radii.
    if (!(f.zeta > 0.0)) in.fail("the exponent zeta = " + number_text(f.zeta) + " is not above 0");
    for (const int k : {f.kx, f.ky, f.kz, f.kr}) {
      if (k < 0 || k > max_slater_power)
        in.fail(ff::format("(a,4(1x,i0),a,i0)", "the powers of x, y, z and r", f.kx, f.ky, f.kz, f.kr,
                           " are not all from 0 to ", max_slater_power));
    }
    w.sto.push_back(f);
  }
  // Every orbital gives one coefficient for each function of the [STO]
  // section: a block cut short, or a function given twice (the block of an
  // orbital whose Occup= line is missing runs into the one before), stops
  // at the orbital, naming it and the function.
  std::vector<long> given;  // the line of each function's coefficient in the current orbital, 0: none
  // The message about an incomplete block points to the Occup= line that opened the orbital, not
  // to the place further down where the gap shows.
  long orbital_line = 0;
  // Runs when a block ends: at the next Occup= line or at the end of the file. Repeated functions
  // are refused while reading, so as many entries as functions means that all are there.
  auto complete = [&] {
    if (w.orbitals.empty()) return;
    const int n = int(std::count_if(given.begin(), given.end(), [](long l) { return l != 0; }));
    if (n == w.nprims()) return;
    // The first zero marks the gap: given = {12, 0, 14} has n = 2 of 3 functions, and the zero at
    // index 1 is reported as function 2.
    const int missing = int(std::find(given.begin(), given.end(), 0L) - given.begin()) + 1;
    molden_error(num, file, orbital_line,
                 ff::format("(a,i0,a,i0,a,i0,a,i0,a)", "orbital ", w.nmo(), " gives coefficients of ", n, " of the ",
                            w.nprims(), " functions of the [STO] section (function ", missing,
                            " is missing): its block is cut short"));
  };
  // Kept from the Ene= line until the Occup= line creates the orbital, so Ene= has to come first.
  // An orbital without its own Ene= line takes the energy of the one before.
  double energy = 0.0;
  while ((line = in.next())) {
    // The keyword lines are sorted out before the list read below, which would fail on their text.
    // The order decides for a line with two words: one with Sym is skipped whole, even if it holds
    // Ene= too.
    if (has(*line, "Sym")) continue;
    if (has(*line, "Ene=")) {
      const std::optional<double> e = value_after<double>(*line, "Ene=");
      if (!e || !std::isfinite(*e)) molden_error(num, file, in.lineno(), "no finite number after Ene=");
      energy = *e;
      continue;
    }
    if (has(*line, "Spin")) continue;
    if (has(*line, "Occup=")) {
      const std::optional<double> occ = value_after<double>(*line, "Occup=");
      if (!occ || !std::isfinite(*occ)) molden_error(num, file, in.lineno(), "no finite number after Occup=");
      // Checks the block just ended, and so must run before the break, which would pass over the
      // last occupied orbital, and before given is cleared for the new one.
      complete();
      // The first orbital without electrons ends the reading. What follows is not looked at, so an
      // occupied orbital placed after an empty one is not taken.
      if (*occ <= 0.0) break;
      if (*occ > max_occupation) molden_error(num, file, in.lineno(), occupation_error(w.nmo() + 1, *occ));
      if (limits && w.nmo() >= limits->nmo) vqexit("Too many MOs");
      // Coefficients are added to this entry as pairs while its block lasts; coef stays empty in
      // this form.
      w.orbitals.push_back(Orbital{*occ, energy, {}, {}});
      given.assign(std::size_t(w.nprims()), 0);
      orbital_line = in.lineno();
      continue;
    }
    if (lenstr(*line) == 0) continue;
    int j = 0;
    double coef = 0.0;
    try {
      ff::read_list(*line, j, coef);
    } catch (const Error& e) {
      bad(e.what());
    }
    // A line with function number 0 is passed over, even before the first orbital; this must
    // precede the range check, which would refuse it.
    if (j == 0) continue;
    if (w.orbitals.empty()) in.fail("a coefficient line before the first Occup= line");
    if (j < 1 || j > w.nprims())
      in.fail(ff::format("(a,i0,a,i0)", "function number ", j, " outside 1 to NPRIMS = ", w.nprims()));
    if (!std::isfinite(coef)) in.fail("the coefficient is no finite number");
    // The entry is the line of an earlier coefficient, or 0 for none. Line numbers start at 1, so
    // 0 cannot be mistaken for one.
    if (const long first = given[std::size_t(j - 1)]; first != 0)
      in.fail(ff::format("(a,i0,a,i0,a,i0,a)", "function ", j, " of orbital ", w.nmo(), " is given twice (first in line ",
                         first, "): the Occup= line of the next orbital is missing, or the block holds a slip"));
    given[std::size_t(j - 1)] = in.lineno();
    w.orbitals.back().pairs.emplace_back(j, coef);
  }
  // Only when the file itself ended: after the break above, line still holds a record and the last
  // block has already been checked.
  if (!line) complete();
  units().close(unit);
  need_electrons(w);
  warn_shared_sites(w);
  return w;
}

// One pass over the primitives for each code keeps the file order within a code. Types 1, 2, 1, 5
// give order = 0, 2, 1, 3 and itp[1] = 2, itp[2] to itp[4] = 3, itp[5] and the rest = 4.
TypeBlocks regroup_by_type(const Wavefunction& w) {
  TypeBlocks t;
  for (int code = 1; code <= max_type_code; ++code) {
    for (std::size_t i = 0; i < w.prims.size(); ++i) {
      if (w.prims[i].type == code) t.order.push_back(int(i));
    }
    // The running total is the end of this code's block and the start of the next; a code without
    // primitives repeats the value before it and so has an empty block.
    t.itp[std::size_t(code)] = int(t.order.size());
  }
  return t;
}

// Works from bare counts, so it can be used before a wavefunction has been read.
std::string summary_line_num(WfnForm form, const WfnCounts& c) {
  return ff::format("(1x,a,' wavefunction - NCENT=',i0,3x,'NMO=',i0,3x,           'NPRIMS=',i0)",
                    form == WfnForm::gaussian ? "Gaussian" : "SLATER (MOLDEN)", c.ncent, c.nmo, c.nprims);
}

// Prints centres, basis and orbitals in turn. Program and form together choose the layout; values
// are written as stored, and the wavefunction is not changed.
void list_wavefunction(int unit, const Wavefunction& w, WavProgram p) {
  const bool num = p == WavProgram::num;
  const bool gto = w.form == WfnForm::gaussian;
  if (num) {
    write(unit, "(/' ***** MOLWFN file (',a,') : ',a,' *****'/)", gto ? "GTO" : "STO", trimmed(w.file));
    write_list(unit, "Number of centers: ", w.ncent());
  } else {
    write(unit, "(/a)", gto ? " *** WFN file: GTO AIMPAC format *****" : " *** WFN file: STO Molden format *****");
    write(unit, "(/a,i0)", "Number of centers: ", w.ncent());
  }
  for (const Centre& c : w.centres) write(unit, "(a8,4f12.5)", padded(c.name, 8), c.charge, c.x, c.y, c.z);

  if (num) {
    write_list(unit, gto ? "Number of primitives:" : "Number of primitives:", w.nprims());
  } else {
    write(unit, "(/a,i0)", "Number of primitives: ", w.nprims());
  }
  if (gto) {
    // All primitives go into one list for a single write, so the repeated format sets four on a
    // record: 6 primitives fill two records. A write for each would give each its own record.
    ff::ItemList items;
    for (const Primitive& q : w.prims) {
      items.add(q.centre);
      items.add(q.type);
      items.add(q.exponent);
    }
    if (!w.prims.empty()) {
      write(unit, "(4(2i4,f12.5))", items);
    }
  } else {
    for (const SlaterFunction& f : w.sto) write(unit, "(5i5,2f12.5)", f.centre, f.kx, f.ky, f.kz, f.kr, f.zeta, f.n);
  }

  if (num) {
    write_list(unit, "Number of molecular orbitals;", w.nmo());
  } else {
    write(unit, "(/a,i0)", "Number of molecular orbitals: ", w.nmo());
  }
  // Only vqwnum's Gaussian listing groups the coefficients by type code. The primitives above are
  // listed in file order, so there the two lists do not run in parallel; in vqwana's listing they
  // do.
  const TypeBlocks blocks = num && gto ? regroup_by_type(w) : TypeBlocks{};
  for (int k = 0; k < w.nmo(); ++k) {
    const Orbital& o = w.orbitals[std::size_t(k)];
    if (gto) {
      if (num) {
        write_list(unit, "MO:", k + 1, "Energy:", o.energy, "Occupation:", o.occupation);
        std::vector<double> regrouped;
        // The order holds 0-based file indices, which index coef directly.
        for (int i : blocks.order) regrouped.push_back(o.coef[std::size_t(i)]);
        if (!regrouped.empty()) write(unit, "(7f11.4)", regrouped);
      } else {
        write(unit, "(a,2x,i0,5x,a,f12.5,2x,a,f8.5)", "MO:", k + 1, "Energy:", o.energy, "Occupation:", o.occupation);
        if (!o.coef.empty()) write(unit, "(7f11.4)", o.coef);
      }
    } else {
      if (num) {
        write_list(unit, "MO:", k + 1, "Energy:", o.energy, "Occupation:", o.occupation, "Primitives:",
                   int(o.pairs.size()));
      } else {
        write(unit, "(a,2x,i0,5x,a,f12.5,2x,a,f8.5,2x,a,2x,i0)", "MO:", k + 1, "Energy:", o.energy, "Occupation:",
              o.occupation, "Primitives:", int(o.pairs.size()));
      }
      ff::ItemList items;
      // The pairs come in the order of the file, which need not be that of the function numbers;
      // five of them fill a record.
      for (const auto& [j, cf] : o.pairs) {
        items.add(j);
        items.add(cf);
      }
      if (!o.pairs.empty()) {
        write(unit, "(5(i4,f10.4))", items);
      }
    }
  }
}

}  // namespace vq::wave
