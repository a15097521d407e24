// The parameter file vq.inp / vq.res: opening with version detection, the
// record readers every program uses, the header writer and the writers of
// the records after the header.
//
// Layout (records in file order): a banner of three comment lines and the
// line "VQPARFILE VERSION  2" (version 2 only); the MODEL line; LIMITS and
// USAGE (version 2) or one line of 22 integers (version 1); 8 agreement
// figures; 6 weights; USAGE(14) dummy atoms; USAGE(1) atom groups;
// USAGE(4) kappa records; the tail (7 extinction values, 1 value, USAGE(6)
// scale factors).  The header, dummy-atom and atom lines go through the
// logical-line reader ('!' comments, blank lines skipped); the other records
// are free lists read straight from the file, each starting on a new line.
//
// Every routine takes first the caller's listing channel (unused here) and
// then the channel of the parameter file.  A read failure stops the program.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Highest multipole level a parameter file may hold: the refinement stops at
// hexadecapoles (l = 4), the density model reads populations up to l = 6.
inline constexpr int par_max_lmax = 6;
inline constexpr int par_max_plm = (par_max_lmax + 1) * (par_max_lmax + 1);

// Records 3 to 7.  Usage fields are 1-based in the text: usage[0] is field 1.
struct ParHeader {
public:
  std::string cid;                  // compound id (first word of the MODEL line)
  std::array<int, 4> model{};
  std::array<int, 8> limits{};      // nat ntx lmx nzz nto nsc ntb nov
  std::array<int, 14> usage{};
  std::array<double, 8> rvalues{};  // r10 r20 r1 r2 r1w r2w errwt sig
  std::array<double, 6> weights{};

  // Counts of records and entries; a negative count in the file means none.
  int natoms() const { return count(0); }    // field 1: atom groups
  int lmax() const { return usage[2]; }      // field 3: highest multipole level (-1: none)
  int nkappa() const { return count(3); }    // field 4: kappa records
  int nscale() const { return count(5); }    // field 6: scale factors
  int ncon() const { return count(7); }      // field 8: constraints
  int ntables() const { return count(8); }   // field 9: scattering-factor tables
  int nvar() const { return count(10); }     // field 11: least-squares variables
  int ndummy() const { return count(13); }   // field 14: dummy atoms

private:
  int count(std::size_t field) const { return usage[field] > 0 ? usage[field] : 0; }
};

// One atom group (record 9).
struct ParAtom {
  std::string label;          // first word of the atom line, at most 8 characters, upper-cased
  std::string spelled;        // the same as the file spells it (for the CIFs, which match labels exactly)
  // AX1 AX2 ATOM0 ATOM1 ATOM2 TP TBL KAP LMX SITESYM CHEMCON
  std::array<int, 11> ints{};
  std::array<double, 3> xyz{};
  double occ = 0.0;
  // 1-6 harmonic, 7-16 third order, 17-31 fourth order; entries not read
  // keep what the caller put there.
  std::array<double, 31> u{};
  double pv = 0.0;                        // valence population
  std::array<double, par_max_plm> plm{};  // (L+1)^2 multipole populations

  int tp() const { return ints[5]; }
};

// opar: opens the parameter file.  unit 0 lets the file layer choose (71 for
// inp, 72 for res) and receives the channel.  status "OLD" reads (the version
// is detected and returned in version); any other status writes (version is
// the caller's, recorded as given) and the file is written under a temporary
// name that replaces the older file when it is closed.  preferres non-zero,
// or a cycle file with READ above 0, tries vq.res (numbered by the cycle
// file) first.  Stops when the inp file cannot be opened.  ierr is the file
// layer's code of the open that succeeded (0).
void opar(int lunit, int& unit, std::string_view cid, std::string_view mid, std::string_view status, int preferres,
          int& version, int& ierr);
// The same; the version is found in common().pario.
void oparm(int lunit, int& unit, std::string_view cid, std::string_view mid, std::string_view status, int preferres,
           int& ierr);

// Readers, in the order of the file.
void rparh(int lunit, int unit, ParHeader& h);
// The most atoms, dummy atoms, kappa sets, scattering tables and scale
// factors a model read from a parameter file may hold (99 scale factors:
// the refinement's slots).  The USAGE counts size the programs' arrays
// before the records are read: check_usage_counts stops (naming the file,
// the count and the limit) when one of them is beyond its limit.
inline constexpr int par_max_atoms = 100000;
inline constexpr int par_max_kappa_sets = 10000;
inline constexpr int par_max_tables = 10000;
inline constexpr int par_max_scales = 99;
void check_usage_counts(const ParHeader& h, std::string_view file);
void rpard(int lunit, int unit, std::array<double, 3>& xyz);
// lmax: USAGE field 3 of the file; above 4 stops the program.  rpard,
// rpara, rpark and rpart stop the program, naming the file, its line and
// the value, when a value does not fit its field (par_value_fault).
void rpara(int lunit, int unit, int lmax, ParAtom& a);
void rpark(int lunit, int unit, int& itab, std::array<double, 6>& kappas);
// The atom line (label, eleven codes, x y z, occupancy) read by the columns
// of the narrow or the wide layout of wpara, for lines on which a negative
// value touches its neighbour ("  1-1"); true, with the codes, position and
// occupancy in a, only when writing them back in that layout gives the line.
bool atom_line_by_columns(const std::string& line, ParAtom& a);
// nscale values into scale; more than scale holds stops the program.
void rpart(int lunit, int unit, std::array<double, 7>& ext, double& t0, int nscale, std::span<double> scale);

// The records after the header of the parameter file open on unit read
// through to its last (dummy atoms, atoms, kappa sets, extinction, overall
// temperature factor, scale factors), for a program that needs to know
// that the file reads or needs only its scale factors, which it returns.
// The counts of h are checked first (check_usage_counts, file: the file's
// name); a record that does not read stops the program as the readers do.
// atoms, when given, receives the atom groups in file order.
std::vector<double> rpar_through(int unit, const ParHeader& h, std::string_view file,
                                 std::vector<ParAtom>* atoms = nullptr);

// wparh: records 1 to 7, always as version 2.  date: 9 characters.  An R
// value beyond its F field is written in E form; counts beyond their columns
// are written apart.
void wparh(int lunit, int unit, std::string_view date, const ParHeader& h);

// The edit descriptors of the values of the records 8 to 11 (wpara, wpark,
// wpart).
inline constexpr std::string_view par_field_xyz = "f10.6";
inline constexpr std::string_view par_field_occupancy = "f7.4";
inline constexpr std::string_view par_field_u = "f10.6";
inline constexpr std::string_view par_field_gram_charlier = "f15.10";  // third and fourth order
// Six decimals, as the coordinates and displacements have: on the
// occupancy-weighted scale of an atom with site factor 1/48 a fourth decimal
// is 0.005 electron, and constraints between its populations would not hold
// as the file is read back.
inline constexpr std::string_view par_field_population = "f10.6";
inline constexpr std::string_view par_field_kappa = "f10.6";
inline constexpr std::array<std::string_view, 7> par_field_extinction = {"e11.4", "e11.4", "e11.4", "e12.4",
                                                                         "e12.4", "e12.4", "e11.4"};
inline constexpr std::string_view par_field_overall_t = "e11.4";
inline constexpr std::string_view par_field_scale = "e13.6";
// The readers judge a value by the widest field that a writer of the suite
// gives its kind: the set-up and the site-symmetry program write the
// dummy atoms, and the latter the Gram-Charlier coefficients, in F15.6.
inline constexpr std::string_view par_read_field_dummy = "f15.6";
inline constexpr std::string_view par_read_field_gram_charlier = "f15.6";
// The coarsest field a writer of the suite gives the populations (the
// set-up programs, and the refinement before it wrote six decimals): the
// precision a population read from a stored file may have.
inline constexpr std::string_view par_stored_field_population = "f8.4";

// One unit in the last place that the edit descriptor (Fw.d or Ew.d) shows
// of v: 10^-d, or for E the unit of the d-th significant digit (0 for v = 0,
// which the E form shows exactly).
double par_field_unit(std::string_view descriptor, double v);

// True when v is a number that the edit descriptor shows: not infinite, not
// a non-number, and not one that it would write as asterisks.
bool par_value_fits(std::string_view descriptor, double v);

// "" when v fits the field descriptor that the parameter file gives a value
// of its kind, else what is wrong ("the coordinate x = 1e+300 does not fit
// its field F10.6 of the parameter file").  The readers judge every value
// they read by it, as the refinement judges the values it writes: a value
// the file cannot hold is none that a writer of the suite put there (a
// damaged file, or one edited by hand), and would reach the results of a
// program as asterisks or a wrong number.
std::string par_value_fault(std::string_view what, double v, std::string_view descriptor);

// Records read as free lists keep a blank between values: each value is
// written with its edit descriptor ("e11.4"), value k of a record with
// descriptors[k % size]; one that fills its field (a negative number in an E
// field) gets a blank in front of it.  A value too wide for its field is
// written wider with the field's decimals (never as asterisks), so that
// the record reads back to the values it was given; the readers that judge
// a value by its field (par_value_fault) refuse it then, so writers of such
// values check them with par_value_fits first.
std::string wpar_record(std::initializer_list<std::string_view> descriptors, std::span<const double> values);
// The values per_record to a record in that way (one empty record for none).
void wpar_values(int unit, std::initializer_list<std::string_view> descriptors, std::span<const double> values,
                 std::size_t per_record);

// A line of a free list with two numbers that run together after a complete
// exponent ("0.1000E-01-0.2000E-03", as an E edit descriptor writes a
// negative number that fills its field) split by a blank; the readers take
// every free list through it.
std::string split_exponent_runs(std::string line);

// Writers of records 8 to 11 in the layout the readers take.  wide: the atom
// numbers in 6 columns (structures of more than 999 atoms).
void wpard(int unit, const std::array<double, 3>& xyz);
void wpara(int unit, int lmax, const ParAtom& a, bool wide);
void wpark(int unit, int itab, const std::array<double, 6>& kappas);
void wpart(int unit, const std::array<double, 7>& ext, double t0, std::span<const double> scale);

}  // namespace vq
