// Atom list of the residual-density map from the parameter file.
#include "maps/rsd_atoms.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include <array>
#include <cctype>
#include <span>
#include <vector>

namespace vq::maps::rsd {

namespace {

struct ElementRow {
  const char* symbol;
  double radius;
};

// Covalent radii (angstroms) the peak search judges bonds and coincidences
// by, in the order of the atomic numbers; 0 for the noble gases but xenon.
// The last two rows are deuterium and a peak of carbon size.
constexpr std::array<ElementRow, 107> element_table{{
    {"H", 0.32},  {"He", 0.00}, {"Li", 1.52}, {"Be", 1.11}, {"B", 0.88},  {"C", 0.77},  {"N", 0.70},
    {"O", 0.66},  {"F", 0.64},  {"Ne", 0.00}, {"Na", 1.86}, {"Mg", 1.60}, {"Al", 1.43}, {"Si", 1.17},
    {"P", 1.10},  {"S", 1.04},  {"Cl", 0.99}, {"Ar", 0.00}, {"K", 2.31},  {"Ca", 1.97}, {"Sc", 1.60},
    {"Ti", 1.46}, {"V", 1.31},  {"Cr", 1.25}, {"Mn", 1.37}, {"Fe", 1.26}, {"Co", 1.26}, {"Ni", 1.24},
    {"Cu", 1.28}, {"Zn", 1.33}, {"Ga", 1.26}, {"Ge", 1.22}, {"As", 1.21}, {"Se", 1.17}, {"Br", 1.14},
    {"Kr", 0.00}, {"Rb", 2.44}, {"Sr", 2.15}, {"Y", 1.80},  {"Zr", 1.57}, {"Nb", 1.43}, {"Mo", 1.36},
    {"Tc", 1.35}, {"Ru", 1.39}, {"Rh", 1.39}, {"Pd", 1.39}, {"Ag", 1.44}, {"Cd", 1.49}, {"In", 1.44},
    {"Sn", 1.40}, {"Sb", 1.41}, {"Te", 1.37}, {"I", 1.33},  {"Xe", 1.50}, {"Cs", 1.69}, {"Ba", 1.35},
    {"La", 1.88}, {"Ce", 1.85}, {"Pr", 1.82}, {"Nd", 1.81}, {"Pm", 1.81}, {"Sm", 1.80}, {"Eu", 2.00},
    {"Gd", 1.79}, {"Tb", 1.76}, {"Dy", 1.75}, {"Ho", 1.74}, {"Er", 1.73}, {"Tm", 1.72}, {"Yb", 1.94},
    {"Lu", 1.71}, {"Hf", 1.57}, {"Ta", 1.43}, {"W", 1.37},  {"Re", 1.37}, {"Os", 1.34}, {"Ir", 1.35},
    {"Pt", 1.38}, {"Au", 1.44}, {"Hg", 1.55}, {"Tl", 1.71}, {"Pb", 1.75}, {"Bi", 1.60}, {"Po", 1.60},
    {"At", 1.60}, {"Rn", 0.00}, {"Fr", 2.70}, {"Ra", 2.20}, {"Ac", 1.80}, {"Th", 1.85}, {"Pa", 1.80},
    {"U", 1.80},  {"Np", 1.80}, {"Pu", 1.80}, {"Am", 1.80}, {"Cm", 1.80}, {"Bk", 1.80}, {"Cf", 1.80},
    {"Es", 1.80}, {"Fm", 1.80}, {"Md", 1.80}, {"No", 1.80}, {"Lr", 1.80}, {"Rf", 1.80}, {"Ha", 1.80},
    {"D", 0.32},  {"Q", 0.77},
}};

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The element symbol of a label: its first two characters upper-cased, the
// second blank when it is not a letter.
std::string label_symbol(std::string_view label) {
  std::string s = upper_case(padded(label, 2));
  if (!is_letter(s[1])) s[1] = ' ';
  return s;
}

}  // namespace

void mdldat(RsdAtomList& model) { model = RsdAtomList{}; }

RsdElement element(std::string_view symbol) {
  std::string s = padded(symbol, 2);
  s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  s[1] = char(std::tolower(static_cast<unsigned char>(s[1])));
  if (s == "J ") s = "I ";
  const std::string key = s.substr(0, std::size_t(lenstr(s)));
  for (std::size_t i = 0; i < element_table.size(); ++i) {
    if (key != element_table[i].symbol) continue;
    RsdElement e{int(i) + 1, element_table[i].symbol, element_table[i].radius};
    if (key == "D") e.position = 1;
    if (key == "Q") e.position = 6;
    return e;
  }
  return RsdElement{0, key, 0.0};
}

void elass(RsdAtomList& model) {
  model.types.clear();
  for (RsdAtom& a : model.atoms) {
    const std::string sym = label_symbol(a.label);
    int type = 0;
    for (std::size_t t = 0; t < model.types.size(); ++t) {
      if (model.types[t].symbol == sym) type = int(t) + 1;
    }
    if (type == 0) {
      model.types.push_back({sym, element(sym).radius});
      type = int(model.types.size());
    }
    a.type = type;
  }
}

int rdvq(RsdAtomList& model, int lunit, int unit) {
  // The atoms lend their labels and positions to the peak list and the grid
  // file: a file that does not read to its end may be one cut short by an
  // unfinished refinement, and a peak list made from part of it would read
  // as the whole model.  The readers' stop names the file and the line.
  ParHeader h;
  std::vector<ParAtom> atoms;
  const auto cut_short = [&] {
    write(lunit, "(/' * * * The parameter file ',a,' does not read to its end: the run stops'/)", units().name(unit));
  };
  try {
    rparh(lunit, unit, h);
    if (h.nkappa() <= max_kappa_sets) rpar_through(unit, h, units().name(unit), &atoms);
  } catch (const Stop&) {
    cut_short();
    throw;
  } catch (const Error&) {
    cut_short();
    throw;
  }
  if (h.nkappa() > max_kappa_sets) vqexit(ff::format("(a,i0,a)", "VQRSD allows only ", max_kappa_sets, " kappa sets!"));
  for (const ParAtom& pa : atoms) {
    RsdAtom a;
    a.label = pa.label;
    a.x = pa.xyz;
    a.occ = pa.occ;
    for (std::size_t k = 0; k < 6; ++k) a.u[k] = pa.u[k];
    model.atoms.push_back(a);
  }
  units().rewind(unit);
  elass(model);
  return h.limits[0] == 0 ? 1 : 0;
}

}  // namespace vq::maps::rsd
