// vqano <element> <wavelength>: f', f'' and the atomic cross-section of one
// element at one X-ray wavelength, written as one line to vqano.out for the
// set-up engine.  Rejected arguments stop the program (status 1, the reason
// on the screen) and leave an earlier vqano.out as it was; elements without
// data give the line "no data".
#pragma once

#include <string>
#include <vector>

#include "setup/front/anomalous.hpp"

namespace vq::front {

// The five numbers of a result line.
struct AnoResult {
  int z = 0;
  std::string name;  // 13 characters
  int schemes = 0;   // schemes that gave values (0: "no data")
  double fp = 0, fpp = 0, sigma = 0;       // means over those schemes
  double sigma_builtin = 0, sigma_file = 0;
};

// The element symbol as the program reads it: upper-cased, the second
// character lower-cased, the first two characters.
std::string ano_symbol(const std::string& arg);

// The wavelength of argument 2: a plain decimal or exponent number above 0;
// false otherwise.
bool ano_wavelength(const std::string& arg, double& lambda);

// Both schemes for z (1..105) at lambda; xsect_file is the cross-section
// file (without it the built-in scheme alone; a damaged one, or one without
// the element, throws vq::Error), records its orbital records (nullptr: no
// file).
AnoResult compute_ano(int z, double lambda, const std::string& xsect_file);
AnoResult compute_ano(int z, double lambda, const std::vector<XsectRecord>* records);

// The line of vqano.out.
std::string ano_line(const AnoResult& r);

// The program: returns 0; an argument it cannot take, or a vqano.out that
// cannot be written, throws vq::Error.
int vqano(const std::vector<std::string>& args);

}  // namespace vq::front
