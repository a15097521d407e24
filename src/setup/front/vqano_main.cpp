// vqano: anomalous-dispersion terms and cross-section of one element at one wavelength.
#include <string>
#include <vector>

#include "common/error.hpp"
#include "setup/front/vqano.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vq::run_main([&] { return vq::front::vqano(args); });
}
