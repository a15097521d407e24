// Choice and opening of the scattering-factor databank.
#include "common/obank.hpp"

#include "common/datadir.hpp"
#include "common/fileio.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <array>
#include <cstdlib>
#include <utility>

namespace vq {

namespace {

// Without leading and trailing blanks.
std::string stripped(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  // An all-blank argument has to leave here, since substr would throw when given npos as its
  // start.
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string bank_file(std::string_view bank) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> keys = {{
      {"BBB", "vq.bnk_RHF_BBB"},
      {"CR", "vq.bnk_RHF_CR"},
      {"SC", "vq.bnk_relat_SC"},
      {"SCM", "vq.bnk_RDF_SCM"},
      {"ZOR", "vq.bnk_PBE-QZ4P-ZORA"},
      {"VM", "vq.bnk_PBE-QZ4P-ZORA"},
  }};
  const std::string b = stripped(bank);
  if (b.empty()) {
    // The variable's value is not looked up among the keys: VQ_BANKFILE=SCM gives a file called
    // SCM, not vq.bnk_RDF_SCM.
    const std::string f = stripped(env("VQ_BANKFILE"));
    return f.empty() ? std::string("vq.bnk_RHF_CR") : f;
  }
  for (const auto& [key, file] : keys) {
    // Case counts: "CR " matches once trimmed, while "cr" falls through and is returned as a file
    // name.
    if (b == key) return std::string(file);
  }
  return b;
}

void obank(int& unit, std::string& bank, int& ierr) {
  std::string name = bank_file(bank);
  if (name.find('/') == std::string::npos) {
    // The directory whole: a path with a blank in it is no shorter path.
    if (data_directory().empty()) vqexit("VQ_DATADIR variable is not correctly set, please check");
    name = data_file(name);
  }
  // Set before the open, so the caller has the full name to report even when ierr is non-zero.
  bank = name;
  ierr = ofile(unit, "", "", "", "", 0, name, "OLD");
}

}  // namespace vq
