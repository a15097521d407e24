// The dispersion calculator's frame: arguments, the two schemes, the result line.
#include "setup/front/vqano.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/admit.hpp"
#include "setup/front/anomalous.hpp"
#include "setup/front/xsect.hpp"

namespace vq::front {

std::string ano_symbol(const std::string& arg) {
  std::string s = upper_case(arg.substr(0, 80));
  if (s.size() >= 2) s[1] = char(std::tolower(static_cast<unsigned char>(s[1])));
  return padded(s, 2);
}

bool ano_wavelength(const std::string& arg, double& lambda) {
  const std::string t = trimmed(arg.substr(0, 80));
  const std::size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  const std::string w = t.substr(b);
  // Digits with one optional point, an optional sign and an optional
  // exponent (E or D); nothing else.
  std::size_t i = 0;
  if (w[i] == '+' || w[i] == '-') ++i;
  std::size_t digits = 0, points = 0;
  for (; i < w.size() && (std::isdigit(static_cast<unsigned char>(w[i])) || w[i] == '.'); ++i)
    (w[i] == '.' ? points : digits) += 1;
  if (digits == 0 || points > 1) return false;
  std::string num = w.substr(0, i);
  if (i < w.size()) {
    if (std::string("EeDd").find(w[i]) == std::string::npos) return false;
    std::size_t k = i + 1;
    if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
    if (k == w.size()) return false;
    for (std::size_t m = k; m < w.size(); ++m)
      if (!std::isdigit(static_cast<unsigned char>(w[m]))) return false;
    num.push_back('e');
    num.append(w, i + 1);
  }
  lambda = std::strtod(num.c_str(), nullptr);
  // A wavelength that is no positive finite number gives no photon energy.
  return std::isfinite(lambda) && lambda > 0.0;
}

AnoResult compute_ano(int z, double lambda, const std::string& xsect_file) {
  std::vector<XsectRecord> records;
  const bool read = z >= 3 && z <= 98 && rdxsect(xsect_file, records);
  // A file without the element (one cut at a record's end) would leave the
  // built-in scheme alone, another answer than that of the whole file.
  if (read && std::none_of(records.begin(), records.end(), [z](const XsectRecord& r) { return r.z == z; }))
    throw Error(" * * * vqano: the cross-section file " + xsect_file + " holds no record of element " +
                std::to_string(z) +
                (records.empty() ? std::string(" (it holds no record at all)")
                                 : " (it holds elements " + std::to_string(records.front().z) + " to " +
                                       std::to_string(records.back().z) + ")"));
  return compute_ano(z, lambda, read ? &records : nullptr);
}

AnoResult compute_ano(int z, double lambda, const std::vector<XsectRecord>* records) {
  AnoResult r;
  r.z = z;
  if (z <= 92) {
    const Dispersion b = abs_brennan(z, lambda);
    r.fp += b.fp;
    r.fpp += b.fpp;
    r.sigma += b.sigma;
    r.sigma_builtin = b.sigma;
    ++r.schemes;
  }
  if (z >= 3 && z <= 98 && records != nullptr) {
    const FileResult f = fprime(*records, z, lambda);
    if (f.valid) {
      r.fp += f.d.fp;
      r.fpp += f.d.fpp;
      r.sigma += f.d.sigma;
      r.sigma_file = f.d.sigma;
      ++r.schemes;
    }
  }
  if (r.schemes > 0) {
    r.fp /= r.schemes;
    r.fpp /= r.schemes;
    r.sigma /= r.schemes;
  }
  return r;
}

std::string ano_line(const AnoResult& r) {
  if (r.schemes == 0) return ff::format("(a,2x,a)", padded(r.name, 13), "no data");
  return ff::format("(a,2x,5f20.12)", padded(r.name, 13), r.fp, r.fpp, r.sigma, r.sigma_builtin, r.sigma_file);
}

int vqano(const std::vector<std::string>& args) {
  const std::string usage = "usage: vqano <element> <wavelength in Angstrom>";
  const std::string a1 = args.size() > 0 ? args[0] : std::string();
  const std::string a2 = args.size() > 1 ? args[1] : std::string();
  if (lenstr(a1.substr(0, 80)) == 0) throw Error(" * * * vqano: no element is given; " + usage);
  const std::string symbol = ano_symbol(a1);
  if (lenstr(a2.substr(0, 80)) == 0) throw Error(" * * * vqano: no wavelength is given; " + usage);
  double lambda = 0;
  if (!ano_wavelength(a2, lambda))
    throw Error(" * * * vqano: the wavelength " + excerpt(a2) + " is no number above 0; " + usage);
  if (const std::string why = setup::wavelength_fault(lambda); !why.empty()) throw Error(" * * * vqano: " + why);
  AnoResult r;
  getz(symbol, r.name, r.z);
  // The symbol is the first two characters; a letter after them makes the
  // word a name (Carbon would be calcium), a digit or charge may follow (Cl1).
  const std::string word = trimmed(a1.substr(0, 80));
  const bool longer = word.size() > 2 && std::isalpha(static_cast<unsigned char>(word[2]));
  if (r.z == 0 || longer)
    throw Error(" * * * vqano: " + excerpt(a1) + " is no element symbol" +
                (longer ? " (one or two letters, a number or charge may follow)" : ""));
  const std::string name = r.name;
  r = compute_ano(r.z, lambda, xsect_path());
  r.name = name;
  // No number that the engine could not read back in its column.
  for (const double v : {r.fp, r.fpp, r.sigma, r.sigma_builtin, r.sigma_file}) {
    if (r.schemes > 0 && !par_value_fits("f20.12", v))
      throw Error(" * * * vqano: " + trimmed(name) + " at " + number_text(lambda) + " A gives the value " +
                  number_text(v) + ", which the F20.12 fields of vqano.out cannot hold");
  }
  // Written under a temporary name: an earlier vqano.out is replaced only
  // by a complete one (a directory of that name is refused).
  constexpr int unit = 31;
  if (const int rc = units().open(unit, "vqano.out", {Status::unknown, Form::formatted, 0, true}); rc != 0)
    throw Error(std::string(" * * * vqano: cannot write vqano.out: ") + std::strerror(rc));
  write_line(unit, ano_line(r));
  cfile_result(unit);
  return 0;
}

}  // namespace vq::front
