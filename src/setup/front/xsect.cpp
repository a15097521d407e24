// Element table and cross-section file of the dispersion calculator.
#include "setup/front/xsect.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/datadir.hpp"
#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"

namespace vq::front {

namespace {

// Looks up an element's name and atomic number by symbol, and reads a file of subshell
// cross-sections into checked records. getz works from the constant table alone; xsect_path
// supplies a path for rdxsect. rdxsect takes three lines per record, has record_fault judge the
// values in two steps, and at the end checks how the records are grouped by element. Faults in
// lines, records or grouping end in damaged, which throws, so reading does not go on past a bad
// record.
struct Element {
  // Two characters, blank-padded, because getz compares the whole field with its padded key: "C "
  // is found, a bare "C" in the table would not be.
  const char* symbol;
  const char* name;
};

// Atomic numbers 1 to 105, then deuterium.
constexpr std::array<Element, 106> elements = {{
    {"H ", "Hydrogen"},     {"He", "Helium"},        {"Li", "Lithium"},      {"Be", "Beryllium"},
    {"B ", "Boron"},        {"C ", "Carbon"},        {"N ", "Nitrogen"},     {"O ", "Oxygen"},
    {"F ", "Fluorine"},     {"Ne", "Neon"},          {"Na", "Sodium"},       {"Mg", "Magnesium"},
    {"Al", "Aluminium"},    {"Si", "Silicon"},       {"P ", "Phosphorus"},   {"S ", "Sulfur"},
    {"Cl", "Chlorine"},     {"Ar", "Argon"},         {"K ", "Potassium"},    {"Ca", "Calcium"},
    {"Sc", "Scandium"},     {"Ti", "Titanium"},      {"V ", "Vanadium"},     {"Cr", "Chromium"},
    {"Mn", "Manganese"},    {"Fe", "Iron"},          {"Co", "Cobalt"},       {"Ni", "Nickel"},
    {"Cu", "Copper"},       {"Zn", "Zinc"},          {"Ga", "Gallium"},      {"Ge", "Germanium"},
    {"As", "Arsenic"},      {"Se", "Selenium"},      {"Br", "Bromine"},      {"Kr", "Krypton"},
    {"Rb", "Rubidium"},     {"Sr", "Strontium"},     {"Y ", "Yttrium"},      {"Zr", "Zirconium"},
    {"Nb", "Niobium"},      {"Mo", "Molybdenum"},    {"Tc", "Technetium"},   {"Ru", "Ruthenium"},
    {"Rh", "Rhodium"},      {"Pd", "Palladium"},     {"Ag", "Silver"},       {"Cd", "Cadmium"},
    {"In", "Indium"},       {"Sn", "Tin"},           {"Sb", "Antimony"},     {"Te", "Tellurium"},
    {"I ", "Iodine"},       {"Xe", "Xenon"},         {"Cs", "Caesium"},      {"Ba", "Barium"},
    {"La", "Lanthanum"},    {"Ce", "Cerium"},        {"Pr", "Praseodymium"}, {"Nd", "Neodymium"},
    {"Pm", "Promethium"},   {"Sm", "Samarium"},      {"Eu", "Europium"},     {"Gd", "Gadolinium"},
    {"Tb", "Terbium"},      {"Dy", "Dysprosium"},    {"Ho", "Holmium"},      {"Er", "Erbium"},
    {"Tm", "Thulium"},      {"Yb", "Ytterbium"},     {"Lu", "Lutetium"},     {"Hf", "Hafnium"},
    {"Ta", "Tantalum"},     {"W ", "Tungsten"},      {"Re", "Rhenium"},      {"Os", "Osmium"},
    {"Ir", "Iridium"},      {"Pt", "Platinum"},      {"Au", "Gold"},         {"Hg", "Mercury"},
    {"Tl", "Thallium"},     {"Pb", "Lead"},          {"Bi", "Bismuth"},      {"Po", "Polonium"},
    {"At", "Astatine"},     {"Rn", "Radon"},         {"Fr", "Francium"},     {"Ra", "Radium"},
    {"Ac", "Actinium"},     {"Th", "Thorium"},       {"Pa", "Protactinium"}, {"U ", "Uranium"},
    {"Np", "Neptunium"},    {"Pu", "Plutonium"},     {"Am", "Americium"},    {"Cm", "Curium"},
    {"Bk", "Berkelium"},    {"Cf", "Californium"},   {"Es", "Einsteinium"},  {"Fm", "Fermium"},
    {"Md", "Mendelevium"},  {"No", "Nobelium"},      {"Lr", "Lawrencium"},   {"Rf", "Rutherfordium"},
    {"Ha", "Hahnium"},      {"D ", "Deuterium"},
}};

}  // namespace

// The comparison is exact, so case counts: "Cl" sits at index 16 and gives z = 17, while "CL"
// matches no row and leaves z = 0 with a blank name.
void getz(const std::string& symbol, std::string& name, int& z) {
  name = std::string(13, ' ');
  const std::string key = padded(symbol, 2);
  z = 0;
  if (lenstr(key) == 0) return;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (key != elements[i].symbol) continue;
    // The row's position is the atomic number less one, so rows cannot be reordered or inserted;
    // the extra row at index 105 is the one exception.
    z = i == 105 ? 1 : int(i) + 1;
    name = padded(elements[i].name, 13);
    return;
  }
}

std::string xsect_path() {
  // An empty answer falls back to the bare file name, which opens relative to the working
  // directory.
  const std::string path = data_file("Xsect_n.dat");
  return path.empty() ? std::string("Xsect_n.dat") : path;
}

namespace {

// A record's fault, named with the file and the line.
[[noreturn]] void damaged(const std::string& path, long line, const std::string& why, const std::string& text = {}) {
  throw Error(" * * * vqano: the cross-section file " + path + ", line " + std::to_string(line) + ": " + why +
              (text.empty() ? std::string() : ": " + excerpt(text)));
}

// What a record of Cromer's subshell data can hold: the elements of the
// file scheme, an integrand type 0 to 2, a binding energy and energies
// above 0 (their logarithms are interpolated), cross-sections of at least
// 0, every number finite.  "" when the record is sound; points: judge the
// energies and cross-sections too (else the element and type alone).
std::string record_fault(const XsectRecord& r, bool points) {
  // These two checks run in both modes, so rdxsect calls norb only for elements 3 to 98.
  if (r.z < 3 || r.z > 98) return "the atomic number " + std::to_string(r.z) + " lies outside 3 to 98, the elements of the file";
  if (r.type < 0 || r.type > 2) return "the integrand type " + std::to_string(r.type) + " is none of 0, 1 and 2";
  if (!points) return {};
  // Written as !(x > 0) because a NaN fails every comparison and would slip past x <= 0; infinity
  // needs its own test.
  if (!(r.eb > 0.0) || !std::isfinite(r.eb)) return "the binding energy " + number_text(r.eb) + " keV is no value above 0";
  // For types 1 and 2 the eleventh energy may be 0, but it must still be finite and its
  // cross-section must not be negative.
  const std::size_t used_points = r.type == 0 ? 11 : 10;
  for (std::size_t k = 0; k < 11; ++k) {
    const bool used = k < used_points;
    if (!std::isfinite(r.e[k]) || !std::isfinite(r.s[k]) || (used && !(r.e[k] > 0.0)) || r.s[k] < 0.0)
      return "point " + std::to_string(k + 1) + " (energy " + number_text(r.e[k]) + " keV, cross-section " +
             number_text(r.s[k]) + " barns) needs an energy above 0 and a cross-section of at least 0";
  }
  return {};
}

}  // namespace

bool rdxsect(const std::string& path, std::vector<XsectRecord>& records) {
  // Earlier contents go even when the file is absent. After a throw the vector can hold the
  // records read up to the fault.
  records.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  if (!std::filesystem::is_regular_file(path, ec))
    throw Error(" * * * vqano: the cross-section file " + path + " is no regular file (a directory?)");
  // Binary mode hands over the line ends as they are on any platform, so next strips a carriage
  // return itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(" * * * vqano: the cross-section file " + path + " cannot be read: " + std::strerror(errno));
  long number = 0;
  // Hands out one line and counts it, so number is that of the last line read, from 1, as the
  // messages quote it.
  auto next = [&]() -> std::optional<std::string> {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char c : line) {
      // Where plain char is signed, a byte above 127 is negative and would count as below 32; the
      // cast keeps such bytes from being refused.
      const auto u = static_cast<unsigned char>(c);
      if ((u < 32 && c != '\t') || u == 127)
        damaged(path, number, "a control byte " + std::to_string(unsigned(u)) + ": not a text file");
    }
    return line;
  };
  while (auto first = next()) {
    // Blank lines are skipped only between records. Inside a record the three lines must be
    // consecutive, which makes at + 1 and at + 2 the right numbers below.
    if (lenstr(*first) == 0) continue;
    const long at = number;
    const auto second = next();
    // A missing second line leaves third empty too, so one test covers both cuts. The dereferences
    // further down rely on damaged not returning.
    const auto third = second ? next() : std::nullopt;
    if (!third) damaged(path, at, "the record is cut short by the end of the file (three lines each)", *first);
    XsectRecord r;
    r.line = at;
    std::string symbol, label;
    int counter = 0;
    std::array<double, 6> head{};
    std::array<double, 8> l2{}, l3{};
    try {
      // symbol, counter and label are read to step over their columns; the record takes its
      // element from z alone. head receives three pairs of energy and cross-section.
      ff::read("(a2,2i3,a6,i1,d15.8,1p6d15.8)", *first, symbol, r.z, counter, label, r.type, r.eb, head);
    } catch (const Error&) {
      damaged(path, at, "the first line of a record does not read as (a2,2i3,a6,i1,d15.8,1p6d15.8)", *first);
    }
    // The element and the type first: a line of another layout says so
    // there rather than at the line after it.
    if (const std::string why = record_fault(r, false); !why.empty()) damaged(path, at, why, *first);
    try {
      ff::read("(1p8d15.8)", *second, l2);
    } catch (const Error&) {
      damaged(path, at + 1, "the second line of a record does not read as (1p8d15.8)", *second);
    }
    try {
      ff::read("(1p8d15.8)", *third, l3);
    } catch (const Error&) {
      damaged(path, at + 2, "the third line of a record does not read as (1p8d15.8)", *third);
    }
    // Even places hold energies, odd ones cross-sections. The first line gives points 0 to 2, the
    // second 3 to 6, the third 7 to 10, so l3[6] and l3[7] become e[10] and s[10].
    for (std::size_t k = 0; k < 3; ++k) {
      r.e[k] = head[2 * k];
      r.s[k] = head[2 * k + 1];
    }
    for (std::size_t k = 0; k < 4; ++k) {
      r.e[3 + k] = l2[2 * k];
      r.s[3 + k] = l2[2 * k + 1];
      r.e[7 + k] = l3[2 * k];
      r.s[7 + k] = l3[2 * k + 1];
    }
    // The energies can be judged only now that all eleven points are filled. The message quotes
    // the first line, but its point number, counted from 1, shows the place: 1 to 3 first line, 4
    // to 7 second, 8 to 11 third.
    if (const std::string why = record_fault(r, true); !why.empty()) damaged(path, at, why, *first);
    records.push_back(r);
  }
  // Each element's records stand together, one per orbital: the file scheme
  // takes an element's orbitals as the records after its first one.
  for (std::size_t i = 0; i < records.size();) {
    const int z = records[i].z;
    std::size_t j = i;
    while (j < records.size() && records[j].z == z) ++j;
    const auto count = long(j - i);
    // Compares the length of this run of equal z with the element's orbitals; a run cut by another
    // element's records fails here as too short.
    if (count != norb(z))
      damaged(path, records[i].line,
              "element " + std::to_string(z) + " has " + std::to_string(count) + " record(s) here, one per orbital of its " +
                  std::to_string(norb(z)));
    // Reached only when the run is complete, so this finds further records of the same element
    // after other elements. The elements themselves may come in any order.
    for (std::size_t k = j; k < records.size(); ++k)
      if (records[k].z == z)
        damaged(path, records[k].line,
                "a record of element " + std::to_string(z) + " apart from its others (from line " +
                    std::to_string(records[i].line) + ")");
    // j is at least i + 1, since record i matches its own z, so the loop always moves on.
    i = j;
  }
  // A file without a single record also ends here, with records empty.
  return true;
}

}  // namespace vq::front
