// Element table and cross-section file of the dispersion calculator.
#include "setup/front/xsect.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"

namespace vq::front {

namespace {

struct Element {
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

void getz(const std::string& symbol, std::string& name, int& z) {
  name = std::string(13, ' ');
  const std::string key = padded(symbol, 2);
  z = 0;
  if (lenstr(key) == 0) return;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (key != elements[i].symbol) continue;
    z = i == 105 ? 1 : int(i) + 1;
    name = padded(elements[i].name, 13);
    return;
  }
}

std::string xsect_path() {
  const char* dir = std::getenv("VQ_DATADIR");
  const std::string d = dir == nullptr ? std::string() : trimmed(std::string(dir).substr(0, 255));
  const std::string path = d.empty() ? std::string("Xsect_n.dat") : d + "/Xsect_n.dat";
  return path.substr(0, 255);
}

bool rdxsect(const std::string& path, std::vector<XsectRecord>& records) {
  records.clear();
  std::ifstream in(path);
  if (!in) return false;
  auto next = [&]() -> std::optional<std::string> {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  while (auto first = next()) {
    if (lenstr(*first) == 0) continue;
    const auto second = next();
    const auto third = second ? next() : std::nullopt;
    if (!third) break;  // cut short by the end of the file
    XsectRecord r;
    std::string symbol, label;
    int counter = 0;
    std::array<double, 6> head{};
    try {
      ff::read("(a2,2i3,a6,i1,d15.8,1p6d15.8)", *first, symbol, r.z, counter, label, r.type, r.eb, head);
      std::array<double, 8> l2{}, l3{};
      ff::read("(1p8d15.8)", *second, l2);
      ff::read("(1p8d15.8)", *third, l3);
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
    } catch (const Error&) {
      continue;  // a record that does not read is passed over
    }
    records.push_back(r);
  }
  return true;
}

}  // namespace vq::front
