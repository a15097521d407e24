// Checks of the crystal cards and Fourier-file values of the map programs.
#include "maps/map_inputs.hpp"

#include <cctype>
#include <cmath>
#include <vector>

#include "common/strtools.hpp"

namespace vq::maps {

std::string fourier_record_fault(const FourierValues& v) {
  static constexpr const char* names[7] = {"FOBS", "SIGFOBS", "PHASE", "AMOD1", "BMOD1", "AMOD2", "BMOD2"};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::fabs(v[i]) > max_fourier_value)
      return std::string(names[i]) + " = " + number_text(v[i]) + " is beyond " + number_text(max_fourier_value) +
             " (no structure factor is that large)";
  }
  if (v[1] < 0.0) return "SIGFOBS = " + number_text(v[1]) + " is below 0";
  return "";
}

std::string symm_card_fault(std::string_view card) {
  std::string text = upper_case(card.substr(0, 255));
  const std::size_t skip = text.rfind("SYMM", 0) == 0 ? 5 : text.rfind("SYM", 0) == 0 ? 4 : 0;
  text = skip < text.size() ? text.substr(skip) : std::string();
  if (text.find_first_of("XYZ") != std::string::npos) {
    for (const char c : text) {
      if (std::string_view("0123456789.+-/XYZ,; \t").find(c) == std::string_view::npos)
        return std::string("the character '") + c + "' stands in no operator";
    }
  }
  std::vector<SymOp> ops;
  if (symcrd(card, ops) != 0) return "the operator does not read";
  return "";
}

std::string latt_card_fault(std::string_view centricity, std::string_view letter) {
  if (centricity != "A" && centricity != "C")
    return "the centricity " + std::string(centricity.empty() ? "(none)" : centricity) + " is neither A nor C";
  if (letter.size() != 1 || std::string_view("PABCIFR").find(letter[0]) == std::string_view::npos)
    return "the lattice type " + std::string(letter.empty() ? "(none)" : letter) + " is none of P, A, B, C, I, F, R";
  return "";
}

std::string operator_metric_fault(const SymOp& op, const Mat3& g) {
  if (keeps_metric(op.rot, g)) return "";
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) {
    std::string row;
    opout(row, op.rot[i], op.trans[i]);
    rmblanks(row);
    text += (i > 0 ? "," : "") + row;
  }
  return "the operator " + text + " does not map the cell onto itself (its rotation changes the cell's metric)";
}

}  // namespace vq::maps
